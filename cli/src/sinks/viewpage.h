#pragma once
// The report's page as `railmeas view` serves it: the same script and
// style, loaded from the server beside the page (/page.js, /page.css), and
// no data in the page: the script asks the server's data interface for it.

#include <string>

namespace railmeas {

std::string servedPageHtml(const std::string& title);

} // namespace railmeas
