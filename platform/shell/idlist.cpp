// Item identifier lists and the shell allocator.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/shell/shell.h"
#include "platform/shell/shell_internal.h"

namespace {

// Every block carries its size in front, so GetSize can answer.
struct alignas(std::max_align_t) BlockHeader {
    // The size the caller asked for, without the header. The struct's alignment keeps the memory
    // after it suitably aligned too.
    std::size_t size;
};

}  // namespace

void* CoTaskMemAlloc(std::size_t bytes)
{
    // The caller gets the address just past the header, so a block must go back through
    // CoTaskMemFree, not free.
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!h)
        return nullptr;
    h->size = bytes;
    return h + 1;
}

void* CoTaskMemRealloc(void* block, std::size_t bytes)
{
    if (!block)
        return CoTaskMemAlloc(bytes);
    auto* h = static_cast<BlockHeader*>(block) - 1;
    auto* n = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + bytes));
    // When realloc fails, the old block is intact and still belongs to the caller.
    if (!n)
        return nullptr;
    n->size = bytes;
    return n + 1;
}

void CoTaskMemFree(void* block)
{
    if (block)
        std::free(static_cast<BlockHeader*>(block) - 1);
}

namespace {

// Puts the CoTaskMem functions behind IMalloc. It has no state of its own, so a block obtained one
// way can be freed the other.
class Malloc final : public IMalloc {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMalloc) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }  // one process-wide object
    ULONG Release() override { return 1; }
    void* Alloc(std::size_t bytes) override { return CoTaskMemAlloc(bytes); }
    void* Realloc(void* block, std::size_t bytes) override { return CoTaskMemRealloc(block, bytes); }
    void Free(void* block) override { CoTaskMemFree(block); }
    std::size_t GetSize(void* block) override
    {
        return block ? (static_cast<BlockHeader*>(block) - 1)->size : static_cast<std::size_t>(-1);
    }
    // Ownership is not tracked, so -1 leaves the question open for a non-null block.
    int DidAlloc(void* block) override { return block ? -1 : 0; }
    void HeapMinimize() override { }
};

}  // namespace

HRESULT SHGetMalloc(IMalloc** out)
{
    static Malloc malloc;
    if (!out)
        return E_POINTER;
    *out = &malloc;
    return S_OK;
}

// Counts the terminator too: items of 3 and 7 bytes give 12. The walk has no limit, so the list
// must be known to end; ILIsValid can check raw data first.
UINT ILGetSize(PCUIDLIST_RELATIVE pidl)
{
    if (!pidl)
        return 0;
    const BYTE* p = reinterpret_cast<const BYTE*>(pidl);
    std::size_t total = 0;
    for (;;) {
        std::uint16_t cb;
        // Copied out because an odd-sized item leaves the next length field unaligned.
        std::memcpy(&cb, p + total, 2);
        if (cb == 0)
            return static_cast<UINT>(total + 2);
        total += cb;
    }
}

PIDLIST_ABSOLUTE ILClone(PCUIDLIST_RELATIVE pidl)
{
    if (!pidl)
        return nullptr;
    const UINT size = ILGetSize(pidl);
    void* copy = CoTaskMemAlloc(size);
    if (copy)
        std::memcpy(copy, pidl, size);
    return static_cast<PIDLIST_ABSOLUTE>(copy);
}

PIDLIST_ABSOLUTE ILCombine(PCIDLIST_ABSOLUTE parent, PCUIDLIST_RELATIVE child)
{
    if (!parent)
        return ILClone(child);
    if (!child)
        return ILClone(parent);
    // The parent's terminator is dropped so that the child's items follow directly: 12 and 8 bytes
    // give 10 + 8 = 18.
    const UINT a = ILGetSize(parent) - 2, b = ILGetSize(child);
    auto* out = static_cast<BYTE*>(CoTaskMemAlloc(a + b));
    if (!out)
        return nullptr;
    std::memcpy(out, parent, a);
    std::memcpy(out + a, child, b);
    return reinterpret_cast<PIDLIST_ABSOLUTE>(out);
}

void ILFree(LPITEMIDLIST pidl) { CoTaskMemFree(pidl); }

BOOL ILIsEqual(PCIDLIST_ABSOLUTE a, PCIDLIST_ABSOLUTE b)
{
    // Two nulls are equal, but a null and an empty list are not.
    if (!a || !b)
        return a == b;
    const UINT size = ILGetSize(a);
    return size == ILGetSize(b) && std::memcmp(a, b, size) == 0;
}

BOOL ILIsEmpty(PCUIDLIST_RELATIVE pidl) { return !pidl || pidl->mkid.cb == 0; }

// From the last item this leads to the terminator, not to null; null comes only when already at
// the end.
LPITEMIDLIST ILGetNext(PCUIDLIST_RELATIVE pidl)
{
    if (ILIsEmpty(pidl))
        return nullptr;
    auto* next = reinterpret_cast<const BYTE*>(pidl) + pidl->mkid.cb;
    return const_cast<LPITEMIDLIST>(reinterpret_cast<const ITEMIDLIST*>(next));
}

LPITEMIDLIST ILFindLastID(PCUIDLIST_RELATIVE pidl)
{
    if (!pidl)
        return nullptr;
    const ITEMIDLIST* last = pidl;
    // For an empty list the loop does not run, and the result is the list's own terminator.
    for (const ITEMIDLIST* p = pidl; !ILIsEmpty(p); p = ILGetNext(p))
        last = p;
    return const_cast<LPITEMIDLIST>(last);
}

BOOL ILRemoveLastID(LPITEMIDLIST pidl)
{
    if (ILIsEmpty(pidl))
        return FALSE;
    // Turns the last item's length into the terminator, in place. The block keeps its size and is
    // freed as before.
    ILFindLastID(pidl)->mkid.cb = 0;
    return TRUE;
}

bool ILIsValid(const void* data, std::size_t size)
{
    const BYTE* p = static_cast<const BYTE*>(data);
    if (!p)
        return false;
    std::size_t at = 0;
    for (int items = 0; items < 4096; ++items) {
        if (size - at < 2)
            return false;
        const std::uint16_t cb = static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
        if (cb == 0)
            return true;
        // Refusing an item longer than the rest keeps `at` within `size`, so `size - at` cannot
        // wrap around.
        if (cb < 3 || cb > size - at)
            return false;
        if (!Platform::Shell::detail::ItemIsValid(p + at, cb))
            return false;
        at += cb;
    }
    return false;
}
