// A child process that runs until somebody ends it.
#include <windows.h>

int main() { Sleep(INFINITE); }
