// Takes the messages of the code under test off their streams, for as long as it lives.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/messages.h"

struct CapturedMessage {
    FILE *stream;
    int how;
    std::string text;
};

// Installs a message hook that keeps the messages meant for one stream (NULL: for any stream)
// instead of printing them, and passes the others on to the hook it replaced; that hook comes
// back when the capture ends. Captures nest: the innermost one receives first.
class MessageCapture {
  public:
    explicit MessageCapture(FILE *only = nullptr)
        : only_(only), outer_(active()), previous_(message_set_hook(receive))
    {
        active() = this;
    }
    ~MessageCapture()
    {
        active() = outer_;
        message_set_hook(previous_);
    }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    const std::vector<CapturedMessage> &messages() const { return messages_; }
    // Every text received, in order.
    std::string text() const
    {
        std::string all;
        for (const CapturedMessage &m : messages_)
            all += m.text;
        return all;
    }
    void clear() { messages_.clear(); }

  private:
    static MessageCapture *&active()
    {
        static MessageCapture *capture = nullptr;
        return capture;
    }
    static void receive(FILE *stream, int how, const char *text)
    {
        MessageCapture *capture = active();
        if (capture->only_ && stream != capture->only_)
            capture->previous_(stream, how, text);
        else
            capture->messages_.push_back({stream, how, text ? text : ""});
    }

    FILE *only_;
    MessageCapture *outer_;
    MessageHook previous_;
    std::vector<CapturedMessage> messages_;
};
