// Holds a file as another program may on Windows, until a line comes on standard input: opened
// with no sharing at all, or with "update" after the name, shared with every program but with its
// update lock taken, as a tool that is changing it holds it. For the tests of the tools beside a
// file they cannot have, or must wait for.
#include <windows.h>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const std::string name = argc > 1 ? argv[1] : "VELDOR2.DAT";
    const bool update = argc > 2 && std::string(argv[2]) == "update";
    const DWORD share = update ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
    HANDLE held = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
    OVERLAPPED last_byte{};  // the update lock's byte
    last_byte.Offset = 0xFFFFFFFF;
    last_byte.OffsetHigh = 0x7FFFFFFF;
    if (held == INVALID_HANDLE_VALUE ||
        (update && !::LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &last_byte))) {
        std::cout << "cannot hold " << name << std::endl;
        return 1;
    }
    std::cout << "holding " << name << std::endl;
    std::string line;
    std::getline(std::cin, line);
    ::CloseHandle(held);
    return 0;
}
