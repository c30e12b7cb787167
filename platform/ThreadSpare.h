// One object of a type per thread, for memory that a thread keeps from one
// use to the next (a buffer, a block) instead of freeing and faulting it in
// again each time.
#pragma once

// This thread's object, made on first use; null once it has gone at the
// thread's exit, so that whatever outlives it frees its memory itself.
template <typename T>
T* QX_ThreadSpare() {
    static thread_local bool gone = false;
    if (gone) return nullptr;
    struct Holder {
        T object;
        ~Holder() { gone = true; }
    };
    static thread_local Holder holder;
    return &holder.object;
}
