// Links the database protocol client from the outer project and prints its version line.
#include "dbwirelib/dbrpc.h"

int main() {
    dbwirelib_print_verid();
    return 0;
}
