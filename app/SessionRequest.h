#pragma once

// A session manager's request before it ends the session, as the application answers it: the
// session manager's own in the application, a scripted one in tests.
class SessionRequest
{
public:
    virtual ~SessionRequest() = default;

    // True once the session manager lets this program ask the user, which it waits for; false when it
    // grants no interaction.
    virtual bool allowsInteraction() = 0;
    // The end of the session is refused.
    virtual void cancel() = 0;
};
