// tools/tierwrite/main.cpp - the tierwrite program: a description in, a bytecode file out.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tierwrite/tierwrite.h"

namespace {

// Turns the command line into a description and an output path and hands both to the writer.
// Switches are collected as directive lines in the order given and appended behind the input text.
// The exit code is 0 when the file was written or help was asked for, 1 when the description was
// refused or the output could not be written, and 2 when the command line or the input file was
// unusable.
int Usage(const char* problem) {
  std::fprintf(stderr, "tierwrite: %s\n\n%s", problem, TierWrite_HelpText());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Switches become directives after the input, so they act exactly as those do.
  std::string extra;
  const char* paths[2] = {nullptr, nullptr};
  int pathCount = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(TierWrite_HelpText(), stdout);
      return 0;
    } else if (arg == "--bad-checksum") {
      extra += "badchecksum\n";
    } else if (arg == "--bad-magic") {
      extra += "badmagic\n";
    } else if (arg == "--bad-version") {
      extra += "badversion\n";
    } else if (arg == "--cut") {
      if (++i >= argc) return Usage("--cut needs a byte offset");
      extra += std::string("cut ") + argv[i] + "\n";
    } else if (arg == "--set") {
      if (++i >= argc || !std::strchr(argv[i], '=')) return Usage("--set needs FIELD=VALUE");
      std::string assignment = argv[i];
      // Splits at the first "=", so checksum=5 becomes the line "set checksum 5".
      size_t equals = assignment.find('=');
      extra += "set " + assignment.substr(0, equals) + " " + assignment.substr(equals + 1) + "\n";
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" has length 1 and passes on to the paths, where it means standard input.
      return Usage(("unknown switch " + arg).c_str());
    } else if (pathCount < 2) {
      paths[pathCount++] = argv[i];
    } else {
      return Usage("too many arguments");
    }
  }
  if (pathCount != 2) return Usage("INPUT and OUTPUT expected");

  std::string description;
  if (std::strcmp(paths[0], "-") == 0) {
    description.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(paths[0], std::ios::binary);
    if (!in) return Usage((std::string("cannot read ") + paths[0]).c_str());
    description.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Without this newline an unfinished last line such as "node 16" would run together with the
  // first switch's directive.
  if (!description.empty() && description.back() != '\n') description += '\n';

  std::string error;
  if (!TierWrite_WriteFile(description + extra, paths[1], error)) {
    std::fprintf(stderr, "tierwrite: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
