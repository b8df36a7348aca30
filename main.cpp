#include "app/startup.h"

int main()
{
    quendal::run();
}
