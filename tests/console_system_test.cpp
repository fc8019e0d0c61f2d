// The operating system's table under the console, on real pipes put in place
// of the standard streams: bytes pass unchanged, a pipe whose writer has gone
// is the end of input, and one whose reader has gone fails a write with the
// system's own number.
#include <gtest/gtest.h>

#include <string>

#include "console.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
using End = HANDLE;
const DWORD standardIds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
// A write to a pipe whose reader has gone: ERROR_BROKEN_PIPE or ERROR_NO_DATA.
bool readerGoneError(int error) { return error == 109 || error == 232; }

void makePipe(End& reader, End& writer) { ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0)); }
void closeEnd(End end) { CloseHandle(end); }
void writeEnd(End end, const std::string& bytes)
{
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(end, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}
std::string readEnd(End end)
{
    char buffer[256];
    DWORD got = 0;
    if (!ReadFile(end, buffer, sizeof buffer, &got, nullptr)) return {};
    return {buffer, got};
}

// Puts end in place of a standard stream until the object goes.
struct Redirect {
    int stream;
    HANDLE saved;
    Redirect(int which, End end) : stream(which), saved(GetStdHandle(standardIds[which]))
    {
        SetStdHandle(standardIds[stream], end);
    }
    ~Redirect() { SetStdHandle(standardIds[stream], saved); }
};
#else
using End = int;
bool readerGoneError(int error) { return error == EPIPE; }

void makePipe(End& reader, End& writer)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    reader = ends[0];
    writer = ends[1];
}
void closeEnd(End end) { close(end); }
void writeEnd(End end, const std::string& bytes)
{
    ASSERT_EQ(write(end, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}
std::string readEnd(End end)
{
    char buffer[256];
    ssize_t got = read(end, buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

struct Redirect {
    int stream;
    int saved;
    Redirect(int which, End end) : stream(which), saved(dup(which)) { dup2(end, stream); }
    ~Redirect()
    {
        dup2(saved, stream);
        close(saved);
    }
};
#endif

// The bytes that a text mode would change: LF alone, CR LF, and 0x1A.
const std::string rawBytes = "1\n0 1\r\n\x1a"
                             "2 3\n\r\r\n";

TEST(ConsoleSystem, ReadsBytesAsTheyAreUntilTheWriterHasGone)
{
    End reader, writer;
    makePipe(reader, writer);
    writeEnd(writer, rawBytes);
    closeEnd(writer);
    char buffer[256];
    SystemResult first, last;
    {
        Redirect input(inputStream, reader);
        ASSERT_TRUE(osConsoleSystem.isOpen(inputStream));
        first = osConsoleSystem.read(inputStream, buffer, sizeof buffer);
        last = osConsoleSystem.read(inputStream, buffer + first.count, sizeof buffer - first.count);
    }
    closeEnd(reader);
    EXPECT_EQ(first.status, SystemResult::done);
    EXPECT_EQ(std::string(buffer, first.count), rawBytes);
    // The end of input, not a failure.
    EXPECT_EQ(last.status, SystemResult::done);
    EXPECT_EQ(last.count, 0u);
}

TEST(ConsoleSystem, WritesBytesAsTheyAre)
{
    End reader, writer;
    makePipe(reader, writer);
    SystemResult written;
    {
        Redirect output(outputStream, writer);
        ASSERT_TRUE(osConsoleSystem.isOpen(outputStream));
        EXPECT_FALSE(osConsoleSystem.isTerminal(outputStream));
        written = osConsoleSystem.write(outputStream, rawBytes.data(), rawBytes.size());
    }
    closeEnd(writer);
    EXPECT_EQ(written.status, SystemResult::done);
    EXPECT_EQ(written.count, rawBytes.size());
    EXPECT_EQ(readEnd(reader), rawBytes);
    closeEnd(reader);
}

TEST(ConsoleSystem, WriteFailsWithTheSystemsNumberWhenTheReaderHasGone)
{
    End reader, writer;
    makePipe(reader, writer);
    closeEnd(reader);
    SystemResult first, again;
    {
        Redirect output(outputStream, writer);
        ASSERT_TRUE(osConsoleSystem.isOpen(outputStream));  // on POSIX, also SIGPIPE ignored
        first = osConsoleSystem.write(outputStream, "x", 1);
        again = osConsoleSystem.write(outputStream, "x", 1);
    }
    closeEnd(writer);
    for (const SystemResult& result : {first, again}) {
        EXPECT_EQ(result.status, SystemResult::failed);
        EXPECT_TRUE(readerGoneError(result.error)) << result.error;
    }
}

#if defined(_WIN32)
TEST(ConsoleSystem, MissingAndClosedHandlesAreNotOpen)
{
    End reader, writer;
    makePipe(reader, writer);
    closeEnd(writer);
    End closed = reader;
    closeEnd(reader);
    for (HANDLE handle : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, closed}) {
        Redirect input(inputStream, handle);
        EXPECT_FALSE(osConsoleSystem.isOpen(inputStream)) << handle;
    }
}
#endif

}  // namespace
