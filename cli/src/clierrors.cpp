/*
 * Prints error lines on standard error and joins a path with its problem.
 */
#include "clierrors.h"

#include <iostream>

void reportError(const std::string& message)
{
    // Pending result lines go out before the error.
    std::cout.flush();
    std::cerr << "railmeas: error: " << message << std::endl;
}

std::string fileMessage(const std::string& path, const std::string& what)
{
    return path + ": " + what;
}
