#include "clierrors.h"

#include "printabletext.h"

#include <iostream>

namespace railmeas {

void reportError(const std::string& message)
{
    std::cout.flush();
    std::cerr << "railmeas: error: " << printableText(message) << std::endl;
}

std::string fileMessage(const std::string& path, const std::string& what)
{
    // Escaped here already: an exception's text ends at its first NUL.
    return printableText(path + ": " + what);
}

} // namespace railmeas
