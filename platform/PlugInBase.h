// Window framework stand-ins: CWnd (a handle and a client rectangle) and the
// host's abstract plug-in base class with its ten operations in their order.
#pragma once

#include <cstdint>

typedef void* HWND;

struct CRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t Height() const { return bottom - top; }
    int32_t Width() const { return right - left; }
};

class CWnd {
public:
    CWnd() = default;
    // A host builds its parent window from a handle value and a client size.
    CWnd(HWND handle, int32_t clientWidth, int32_t clientHeight);
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    void GetClientRect(CRect* rect) const;

protected:
    HWND m_hWnd = nullptr;
    CRect m_client;
};

// 284 bytes passed by value to operation 8.
struct HostCallHArgs {
    uint8_t bytes[284];
};

class CPlugInBase : public CWnd {
public:
    CPlugInBase() = default;
    ~CPlugInBase() override = default;

    virtual int32_t ShowPanel(CWnd* parent, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              int32_t a, int32_t b, int32_t c) = 0;
    virtual int32_t HostCallB(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
    virtual void HostCallC(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) = 0;
    virtual int32_t HostCallD(int32_t a, int32_t b) = 0;
    virtual int32_t HostCallE() = 0;
    virtual int32_t HostCallF() = 0;
    virtual int32_t HostCallG(int32_t a);
    virtual int32_t HostCallH(HostCallHArgs args);
    virtual int32_t HostCallI();
    virtual void HostCallJ(int32_t a, int32_t b);
};

// The factory every plug-in module exports.
extern "C" {
typedef CPlugInBase* (*PFN_CreatePlugIn)(int32_t arg);
}
