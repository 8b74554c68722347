// opsvcd: serves the user's explorer operations until terminated.
#include "opsvcd_internal.h"

int main() { return opsvcd::run_service(); }
