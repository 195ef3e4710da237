#pragma once
// The form factor, decided once at start-up (from --form-factor, else from the screen size).

namespace quiven {

class Device {
public:
    static bool isIpad();
    static void setIsIpad(bool tablet);
};

}  // namespace quiven
