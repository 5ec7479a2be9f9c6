/*
 * Hands control to run(), which never returns, so no exit status follows.
 */
#include "lib/run.hpp"

int main() { brisel::run(); }
