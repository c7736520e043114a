#pragma once
// A window on the X display with a legacy GL context, through GLFW. Key presses, close
// requests and repaint requests become queued events; a window destroyed from outside or a
// lost display connection makes alive() false instead of ending the process.

#include "platform/gl/surface.h"

struct GLFWwindow;

namespace pavo::gl {

class GlfwWindow : public Surface {
  public:
    // Use openWindow(); false with the reason in `error`.
    bool open(const SurfaceOptions& options, std::string* error);
    ~GlfwWindow() override;

    bool isWindow() const override { return true; }
    bool makeCurrent() override;
    void present() override;
    bool readColour(uint8_t* rgba, bool topRowFirst) override;
    bool readDepth(float* depth, bool topRowFirst) override;
    void setTitle(const std::string& title) override;
    void move(int x, int y) override;
    bool resize(int width, int height) override;
    bool processEvents(double timeoutSeconds) override;
    bool alive() const override;

  private:
    static void onKey(GLFWwindow* w, int key, int scancode, int action, int mods);
    static void onClose(GLFWwindow* w);
    static void onRefresh(GLFWwindow* w);
    static void onSize(GLFWwindow* w, int width, int height);
    // Asks the server whether the window still exists (a round trip).
    bool windowExists();

    GLFWwindow* window_ = nullptr;
};

}  // namespace pavo::gl
