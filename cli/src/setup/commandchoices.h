#pragma once
// Two choices of a command's call that the set-up shared by several
// commands takes as well, so they live below the commands: which subcommand
// the options are added to, and the format the results are written in.

namespace railmeas {

// Which of the two subcommands the options are added to.
enum class CommandUse
{
    result,  // railmeas NAME
    picture, // railmeas plot NAME: without the options that only shape result files
};

// What the commands that write results write (textsinks.h, hdf5sink.h).
enum class OutputFormat
{
    csv,
    hdf5,
};

} // namespace railmeas
