/*
 * Hands the program to zorva::run, whose normal return gives exit code 0.
 */
#include "lib/run.hpp"

int main() { zorva::run(); }
