#include "Controllers/ApplicationMain.h"

int main(int argc, char** argv) { return Controllers::applicationMain(argc, argv); }
