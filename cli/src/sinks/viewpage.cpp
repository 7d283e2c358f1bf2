/*
 * Joins fixed markup around the title, which appears both as the document title and as the
 * heading; the main element is left empty and the body marked data-source="server".
 */
#include "viewpage.h"

namespace railmeas {

std::string servedPageHtml(const std::string& title)
{
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           title +
           "</title>\n<link rel=\"stylesheet\" href=\"/page.css\">\n</head>\n<body data-source=\"server\">\n"
           "<header>\n<h1>" +
           title + "</h1>\n</header>\n<main></main>\n<script src=\"/page.js\"></script>\n</body>\n</html>\n";
}

} // namespace railmeas
