/*
 * Hands the command line to `run`, which does the work.
 */
#include "app/startup.h"

int main(int argc, char** argv)
{
    quendal::run(argc, argv);
}
