/* Signals: a list of connections, each told of an object when the signal
 * fires.  A connection is the receiver's own object (nothing is allocated);
 * it leaves its signal when destroyed, and a signal lets its connections go
 * when it is destroyed. */
#ifndef KS_BASE_SIGNAL_BASE_H
#define KS_BASE_SIGNAL_BASE_H

namespace zmKS {

// Internal to the library (no public header carries it to hosts): not
// exported, so the shared library offers hosts C names only here.
class SignalBase {
public:
    class connectionItem {
    public:
        connectionItem() = default;
        virtual ~connectionItem();
        connectionItem(const connectionItem &) = delete;
        connectionItem &operator=(const connectionItem &) = delete;

        // The receiver.
        virtual void notify(void *object) = 0;
        // A connection switched off stays connected and is passed over.
        void setEnabled(bool enabled) { enabled_ = enabled; }
        bool enabled() const { return enabled_; }
        // Held while the signal is telling this connection.
        void lock() { ++locks_; }
        void unlock() { --locks_; }
        bool locked() const { return locks_ > 0; }
        bool connected() const { return signal_ != nullptr; }
        void disconnect();

    private:
        friend class SignalBase;
        SignalBase *signal_ = nullptr;
        connectionItem *next_ = nullptr;
        connectionItem *prev_ = nullptr;
        int locks_ = 0;
        bool enabled_ = true;
    };

    SignalBase() = default;
    ~SignalBase();
    SignalBase(const SignalBase &) = delete;
    SignalBase &operator=(const SignalBase &) = delete;

    // Appends the connection (taken from the signal it was on).
    void connect(connectionItem &item);
    void disconnect(connectionItem &item);
    // Tells every enabled connection, in connection order.
    void fire(void *object);
    int connections() const;

private:
    connectionItem *first_ = nullptr;
    connectionItem *last_ = nullptr;
};

} // namespace zmKS

#endif
