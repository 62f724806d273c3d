/*
 * Program entry; run never returns, so main has no status.
 */
#include "lib/run.hpp"

int main() { corvale::run(); }
