// main/program.cpp - the zuv program's main function.
#include "main/zuv.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  Main_Run(argc, argv, &Run_Entry);
  return 0;
}
