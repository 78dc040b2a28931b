#pragma once
// The platform view of one window: the sink of its surface, turning the
// desktop's facts into the named events with parameter records that its
// window renderer handles (mouse and drop positions in global points, the
// paint rectangle in the surface's points). Made by its renderer; UI thread
// only. It lives as long as its surface: once the renderer lets go it frees
// itself when the surface's release arrives.
#include <cstdint>

#include "Platform/WindowSystem.h"

namespace qor {

class CAttrMap;
class CWindowRenderer;

class CWindowContentView : public platform::SurfaceSink {
public:
    // Framework codes of the special keys.
    static constexpr std::int32_t kKeyEscape = 0xE001;
    static constexpr std::int32_t kKeyDelete = 0xE003;
    static constexpr std::int32_t kKeyBackspace = 0xE004;
    static constexpr std::int32_t kKeyTab = 0xE005;
    static constexpr std::int32_t kKeyReturn = 0xE006;
    static constexpr std::int32_t kKeyHome = 0xE007;
    static constexpr std::int32_t kKeyEnd = 0xE008;
    static constexpr std::int32_t kKeyPageUp = 0xE009;
    static constexpr std::int32_t kKeyPageDown = 0xE00A;
    static constexpr std::int32_t kKeyLeft = 0xE00B;
    static constexpr std::int32_t kKeyRight = 0xE00C;
    static constexpr std::int32_t kKeyUp = 0xE00D;
    static constexpr std::int32_t kKeyDown = 0xE00E;

    // Button codes of mouse records.
    static constexpr std::int32_t kButtonCodeLeft = 76;
    static constexpr std::int32_t kButtonCodeRight = 82;
    static constexpr std::int32_t kButtonCodeNone = 63;

    // Wheel steps smaller than this are no step.
    static constexpr double kMinWheelDelta = 0.01;

    // `system` gives the pointer and buttons the records carry (may be
    // null: the fact's own position then); drops are taken only with
    // `acceptsDrops`.
    CWindowContentView(platform::WindowSystem* system, bool acceptsDrops);
    CWindowContentView(const CWindowContentView&) = delete;
    CWindowContentView& operator=(const CWindowContentView&) = delete;

    // The renderer that gets the events; it hears "close-window" when the
    // surface goes while bound.
    void bind(CWindowRenderer* window);
    // The renderer goes away on its own: the surface's release tells it
    // nothing.
    void setDontNeedDestroyWindow() { mNeedDestroyWindow = false; }
    void setSurface(platform::Surface* surface) { mSurface = surface; }
    // Null once the surface is released.
    platform::Surface* getSurface() const { return mSurface; }
    CWindowRenderer* getWindow() const { return mWindow; }
    bool acceptsDrops() const { return mAcceptsDrops; }

    // The renderer's last call: unbinds, closes the surface and frees this
    // object, at once when the surface is gone already, else when its
    // release arrives. The pointer must not be used afterwards.
    void release();

    void onSurfaceFact(platform::Surface& surface, const platform::SurfaceFact& fact) override;

    // The framework code of a key fact; 0 for a key that types nothing and
    // has no code (it is dropped).
    static std::int32_t keyCode(const platform::SurfaceFact& fact);

    // Control with the left button is a right click (desktops where Control
    // is no shortcut key); off here, where Control is the shortcut key.
    bool isControlRightClick = false;

private:
    ~CWindowContentView() override;

    void runEvent(const char* name);
    void runEvent(const char* name, CAttrMap& params);
    void sendPaint(platform::Surface& surface, const platform::SurfaceFact& fact);
    void sendMouse(const platform::SurfaceFact& fact);
    void sendDrop(const platform::SurfaceFact& fact);
    void keyDown(const platform::SurfaceFact& fact);
    void keyUp(const platform::SurfaceFact& fact);
    // Escape with no window holding the keyboard closes the open list, else
    // this window when its root view is "is-close-on-escape"; true when it did.
    bool closeOnEscape(const platform::SurfaceFact& fact);
    // The global pointer and the held buttons as the desktop has them now.
    platform::InputSnapshot pointer(const platform::SurfaceFact& fact);
    void addModifiers(CAttrMap& params, std::uint32_t modifiers);

    platform::WindowSystem* mSystem;
    platform::Surface* mSurface = nullptr;
    CWindowRenderer* mWindow = nullptr;
    bool mAcceptsDrops;
    bool mNeedDestroyWindow = false;
    bool mReleased = false;  // the renderer let go
    bool mInReleaseEvent = false;
};

}  // namespace qor
