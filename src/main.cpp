/*
 * Prepares the process before wxWidgets takes over and runs the program.
 */
#include "vornapp.h"

#include <wx/init.h>

int main(int argc, char** argv)
{
    PrepareProcess();
    return wxEntry(argc, argv);
}
