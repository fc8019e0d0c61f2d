// The table's pages faulted in by the companion, a step at a time from the
// table's start, as the dialogue fills it from there.
#include "table_pages.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "memory_system.h"
#include "pool.h"

namespace {

// The companion runs at most pageLead bytes ahead of the records stored, so
// that a dialogue that ends early (or waits for a person) leaves the rest of
// the table untouched, as it would be without it.
struct Pages {
    char* table = nullptr;
    char* begin = nullptr;  // the table's first and last whole pages
    char* end = nullptr;
    // Bytes of the table the companion may fault in. Sequentially consistent
    // (the default order) in both of its loads and its store, as
    // companionAwait and companionWake ask of what ready reads (pool.h).
    std::atomic<size_t> allowed{0};
};
Pages pages;

// Past the records stored: more than a round of answers finished ahead
// stores (ahead.cpp: a round writes at most 3 MiB, some 44,000 prompts,
// 0.9 MB of records).
constexpr size_t pageLead = size_t{4} << 20;
constexpr size_t pageStep = size_t{1} << 20;

bool pagesAllowed(const void* offset) { return pages.allowed.load() > *static_cast<const size_t*>(offset); }

// Faults the table's whole pages in, a step at a time from its start, as the
// dialogue fills it from there.
void faultInTable(void*)
{
    for (char* at = pages.begin; at < pages.end;) {
        size_t offset = static_cast<size_t>(at - pages.table);
        if (!companionAwait(pagesAllowed, &offset)) return;
        size_t size = std::min(pageStep, static_cast<size_t>(pages.end - at));
        if (!memorySystem.faultInPages(at, size)) return;
        at += size;
    }
}

// The bytes allowed move on a step at a time, so that the helper is woken
// once for each step the dialogue stores.
void allowPagesTo(int32_t stored)
{
    size_t bytes = static_cast<size_t>(stored) * sizeof(Segment) + pageLead;
    // Relaxed: only this thread stores it.
    if (bytes < pages.allowed.load(std::memory_order_relaxed) + pageStep) return;
    pages.allowed.store(bytes);
    companionWake();
}

void startPages(Segment* table, int32_t count)
{
    // Below a few pages the thread would cost more than the faults.
    size_t bytes = static_cast<size_t>(count) * sizeof(Segment);
    if (bytes < (size_t{1} << 20)) return;
    size_t page = memorySystem.pageSize();
    auto first = reinterpret_cast<uintptr_t>(table);
    if (bytes > UINTPTR_MAX - first) return;  // no block ends past the address space; none is taken for one
    uintptr_t begin = (first + page - 1) / page * page;
    uintptr_t end = (first + bytes) / page * page;
    if (begin >= end) return;
    pages.table = reinterpret_cast<char*>(table);
    pages.begin = reinterpret_cast<char*>(begin);
    pages.end = reinterpret_cast<char*>(end);
    pages.allowed.store(pageLead);
    startCompanion(faultInTable, nullptr);
}

}  // namespace

void startTablePages(Segment* table, int32_t count)
{
    if (usableProcessors() < 2) return;
    startPages(table, count);
}

void allowTablePages(int32_t stored) { allowPagesTo(stored); }

void stopTablePages() { stopCompanion(); }
