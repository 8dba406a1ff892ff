/*
 * Keeps connections in a doubly linked list threaded through the items, and fires by walking it
 * from first to last. While an item is being told it is locked, which makes disconnect leave its
 * next_ in place for the walk to follow. Both destructors unlink through the same disconnect.
 */
#include "signal_base.h"

namespace zmKS {

SignalBase::connectionItem::~connectionItem() { disconnect(); }

void SignalBase::connectionItem::disconnect()
{
    if (signal_)
        signal_->disconnect(*this);
}

SignalBase::~SignalBase()
{
    while (first_)
        disconnect(*first_);
}

void SignalBase::connect(connectionItem &item)
{
    // Connecting an item again to the same signal moves it to the end.
    item.disconnect();
    item.signal_ = this;
    item.prev_ = last_;
    item.next_ = nullptr;
    if (last_)
        last_->next_ = &item;
    else
        first_ = &item;
    last_ = &item;
}

void SignalBase::disconnect(connectionItem &item)
{
    if (item.signal_ != this)
        return;
    if (item.prev_)
        item.prev_->next_ = item.next_;
    else
        first_ = item.next_;
    if (item.next_)
        item.next_->prev_ = item.prev_;
    else
        last_ = item.prev_;
    item.signal_ = nullptr;
    item.prev_ = nullptr;
    // A connection leaving while it is being told keeps its successor, so
    // that the firing goes on from it.
    if (!item.locked())
        item.next_ = nullptr;
}

void SignalBase::fire(void *object)
{
    for (connectionItem *c = first_; c;) {
        c->lock();
        if (c->enabled())
            c->notify(object);
        // Read after notify, so a connection appended behind c while it was told is reached by
        // this same firing.
        connectionItem *next = c->next_;
        c->unlock();
        if (!c->connected())
            c->next_ = nullptr;
        c = next;
    }
}

int SignalBase::connections() const
{
    int n = 0;
    for (const connectionItem *c = first_; c; c = c->next_)
        ++n;
    return n;
}

} // namespace zmKS
