// Holds a file as another program may on Windows: open with no sharing at all, until a line comes
// on standard input. For the tests of the tools beside a file they cannot have.
#include <windows.h>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const std::string name = argc > 1 ? argv[1] : "VELDOR2.DAT";
    HANDLE held = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::cout << "cannot hold " << name << std::endl;
        return 1;
    }
    std::cout << "holding " << name << std::endl;
    std::string line;
    std::getline(std::cin, line);
    ::CloseHandle(held);
    return 0;
}
