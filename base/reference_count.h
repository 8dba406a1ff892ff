// Intrusive reference counting: a record that counts the references held
// to it and destroys itself when the last one is dropped, and the reference
// that adds and drops those counts.
//
// C++ only, header only.  The count is a plain int: a record and its
// references belong to one thread at a time.
#ifndef KS_BASE_REFERENCE_COUNT_H
#define KS_BASE_REFERENCE_COUNT_H

#ifndef __cplusplus
#error "reference_count.h is a C++ header"
#endif

namespace zm {

class ReferenceCount {
public:
    // A new record is held by nobody: its count starts at 0.
    ReferenceCount() = default;
    // A copy is another record, held by nobody yet; the references to the
    // original stay with the original.
    ReferenceCount(const ReferenceCount &) {}
    // Assignment changes what a record holds, not who holds it.
    ReferenceCount &operator=(const ReferenceCount &) { return *this; }
    virtual ~ReferenceCount() = default;

    void ref() const { ++count_; }
    // Drops one count; at zero the record is destroyed (through its own
    // class's delete, so a record made with a class-specific allocation is
    // given back the same way).  True when it was destroyed.
    bool unref() const
    {
        if (--count_ > 0)
            return false;
        delete this;
        return true;
    }
    int refCount() const { return count_; }

private:
    mutable int count_ = 0;
};

// A counted reference to a record of type T (derived from ReferenceCount);
// null when it refers to nothing.
template <class T> class Reference {
public:
    Reference() = default;
    Reference(T *p) : p_(p)
    {
        if (p_)
            p_->ref();
    }
    Reference(const Reference &other) : Reference(other.p_) {}
    Reference(Reference &&other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ~Reference() { reset(); }

    Reference &operator=(const Reference &other)
    {
        // Counted first and taken before the reset, so that assigning a
        // reference to itself keeps its record.
        T *p = other.p_;
        if (p)
            p->ref();
        reset();
        p_ = p;
        return *this;
    }
    Reference &operator=(Reference &&other) noexcept
    {
        if (this != &other) {
            reset();
            p_ = other.p_;
            other.p_ = nullptr;
        }
        return *this;
    }

    // Drops this reference's count; the reference then refers to nothing.
    void reset()
    {
        T *p = p_;
        p_ = nullptr;
        if (p)
            p->unref();
    }

    T *get() const { return p_; }
    T *operator->() const { return p_; }
    T &operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T *p_ = nullptr;
};

} // namespace zm

#endif
