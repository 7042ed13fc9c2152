// The pools of syntax-tree nodes: each thread keeps a bounded number of freed Expr and Stmt
// nodes and hands them out again, so that parsing and dropping trees statement by statement
// (long scripts, code run by eval) does not go through the general allocator for every node.
#include "refhost/interp/Ast.hpp"

#include <new>

namespace kalvex::interp {

namespace {

constexpr std::size_t kKeptNodes = 4096;  // per kind and thread: under 1 MB each

// Plain data, so that it stays usable until the thread ends, also after the drain below ran
// (trees held by objects with static storage are destroyed after the thread's own objects).
struct FreeList {
    struct Node {
        Node* next;
    };
    Node* head;
    std::size_t count;
    bool closed;  // the thread is ending: freed nodes go straight back to the allocator
};

thread_local FreeList exprs{nullptr, 0, false};
thread_local FreeList stmts{nullptr, 0, false};

void drain(FreeList& list) {
    while (list.head) {
        FreeList::Node* n = list.head;
        list.head = n->next;
        ::operator delete(static_cast<void*>(n));
    }
    list.count = 0;
    list.closed = true;
}

struct DrainAtThreadEnd {
    ~DrainAtThreadEnd() {
        drain(exprs);
        drain(stmts);
    }
};

// Makes sure the thread's lists are drained when it ends (also a thread that only frees nodes).
void drainAtThreadEnd() {
    static thread_local DrainAtThreadEnd drainer;
    (void)drainer;
}

template <std::size_t Size>
void* take(FreeList& list, std::size_t size) {
    if (size == Size && list.head) {
        FreeList::Node* n = list.head;
        list.head = n->next;
        --list.count;
        return n;
    }
    return ::operator new(size);
}

template <std::size_t Size>
void give(FreeList& list, void* p, std::size_t size) noexcept {
    if (size == Size && !list.closed && list.count < kKeptNodes) {
        drainAtThreadEnd();
        auto* n = static_cast<FreeList::Node*>(p);
        n->next = list.head;
        list.head = n;
        ++list.count;
        return;
    }
    ::operator delete(p);
}

}  // namespace

void* Expr::operator new(std::size_t size) { return take<sizeof(Expr)>(exprs, size); }
void Expr::operator delete(void* p, std::size_t size) noexcept { give<sizeof(Expr)>(exprs, p, size); }
void* Stmt::operator new(std::size_t size) { return take<sizeof(Stmt)>(stmts, size); }
void Stmt::operator delete(void* p, std::size_t size) noexcept { give<sizeof(Stmt)>(stmts, p, size); }

}  // namespace kalvex::interp
