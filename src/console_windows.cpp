// The console's system calls on Windows: the standard handles, read and
// written as bytes with ReadFile and WriteFile, so that nothing is changed on
// the way (no CR added, 0x1A is a byte like any other); the program writes its
// own CR LF. Error numbers are those of GetLastError.
#include <windows.h>

#include <climits>

#include "console.h"

namespace {

HANDLE handleOf(int stream)
{
    // Looked up at every call (it is a read of the process's own block, not a
    // system call), so that a handle the process sets later is the one used.
    static constexpr DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    return GetStdHandle(ids[stream]);
}

SystemResult failure(DWORD error) { return {SystemResult::failed, 0, static_cast<int>(error)}; }

// One call moves at most this much; the console's blocks are far smaller.
constexpr size_t largestTransfer = 1u << 30;

SystemResult osRead(int stream, void* buffer, size_t size)
{
    DWORD got = 0;
    if (ReadFile(handleOf(stream), buffer, static_cast<DWORD>(size < largestTransfer ? size : largestTransfer), &got,
                 nullptr)) {
        return {SystemResult::done, got, 0};
    }
    DWORD error = GetLastError();
    // The writing end of a pipe has been closed: the input has ended.
    if (error == ERROR_BROKEN_PIPE) return {SystemResult::done, 0, 0};
    return failure(error);
}

SystemResult osWrite(int stream, const void* buffer, size_t size)
{
    DWORD written = 0;
    if (WriteFile(handleOf(stream), buffer, static_cast<DWORD>(size < largestTransfer ? size : largestTransfer),
                  &written, nullptr)) {
        return {SystemResult::done, written, 0};
    }
    return failure(GetLastError());
}

// Handles are used synchronously: no call would block, so none waits.
SystemResult osWait(int, bool) { return {SystemResult::done, 0, 0}; }

bool osIsOpen(int stream)
{
    HANDLE handle = handleOf(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    // A handle that was closed, or never was one, has no type.
    SetLastError(NO_ERROR);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

bool osIsTerminal(int stream)
{
    DWORD mode = 0;
    return GetConsoleMode(handleOf(stream), &mode) != 0;
}

void osExit(int code) { ExitProcess(static_cast<UINT>(code)); }

}  // namespace

constinit const ConsoleSystem osConsoleSystem{osRead, osWrite, osWait, osIsOpen, osIsTerminal, osExit};
