/*
 * Encodes 24-bit BGR pixels as a PNG in memory with the Windows Imaging Component. The factory
 * makes an encoder that writes into a growing memory stream, and the finished bytes are copied out
 * of it. Each failed step throws std::runtime_error, and the Com_ptr locals release what was made
 * so far. COM must be running on the calling thread, which is what Com_scope is for.
 */
#include "platform/hosts/win32/win32_png.h"

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace platform::hosts {

namespace {

// Releases a COM interface at the end of its scope.
template <typename T>
class Com_ptr {
public:
    Com_ptr() = default;
    ~Com_ptr() {
        if (p_ != nullptr) p_->Release();
    }
    Com_ptr(const Com_ptr&) = delete;
    Com_ptr& operator=(const Com_ptr&) = delete;
    // For calls that return an interface through a pointer; use it only while empty, since an
    // interface already held would not be released.
    T** put() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

void check(HRESULT result, const char* what) {
    if (FAILED(result)) {
        char text[96];
        std::snprintf(text, sizeof text, "cannot encode the screenshot: %s failed (0x%08lX)", what,
                      static_cast<unsigned long>(result));
        throw std::runtime_error(text);
    }
}

} // namespace

// CoInitializeEx also succeeds when the thread already has COM in this mode, and that call needs
// its CoUninitialize too. After a failure there is nothing to undo.
Com_scope::Com_scope() : started_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

Com_scope::~Com_scope() {
    if (started_) CoUninitialize();
}

std::vector<std::uint8_t> encode_png_bgr(const std::vector<std::uint8_t>& bgr, int width, int height) {
    Com_ptr<IWICImagingFactory> factory;
    check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                           reinterpret_cast<void**>(factory.put())),
          "the imaging factory");
    Com_ptr<IStream> stream;
    check(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), "a memory stream");
    Com_ptr<IWICBitmapEncoder> encoder;
    check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()), "the PNG encoder");
    check(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), "the PNG encoder");
    Com_ptr<IWICBitmapFrameEncode> frame;
    check(encoder->CreateNewFrame(frame.put(), nullptr), "a frame");
    check(frame->Initialize(nullptr), "the frame");
    check(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height)), "the frame's size");
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    check(frame->SetPixelFormat(&format), "the pixel format");
    // SetPixelFormat may put the nearest format it supports into `format`; writing BGR bytes under
    // another one would garble the picture.
    if (format != GUID_WICPixelFormat24bppBGR)
        throw std::runtime_error("cannot encode the screenshot: the PNG encoder takes no 24-bit pixels");
    // Rows are packed without padding: 640 pixels take 1920 bytes, and 400 such rows 768000.
    const UINT stride = static_cast<UINT>(width) * 3;
    check(frame->WritePixels(static_cast<UINT>(height), stride, static_cast<UINT>(bgr.size()),
                             const_cast<BYTE*>(bgr.data())),
          "writing the pixels");
    // The frame has to be committed before the encoder, which then completes the file.
    check(frame->Commit(), "the frame");
    check(encoder->Commit(), "the PNG");
    HGLOBAL memory = nullptr;
    check(GetHGlobalFromStream(stream.get(), &memory), "the memory stream");
    STATSTG stat{};
    check(stream->Stat(&stat, STATFLAG_NONAME), "the memory stream");
    // The memory block can be larger than what was written, so the length comes from the stream.
    const auto size = static_cast<std::size_t>(stat.cbSize.QuadPart);
    const void* bytes = GlobalLock(memory);
    if (bytes == nullptr) throw std::runtime_error("cannot encode the screenshot: the memory stream is unreadable");
    // Copied while locked; the stream owns the block and frees it on its release.
    std::vector<std::uint8_t> png(static_cast<const std::uint8_t*>(bytes),
                                  static_cast<const std::uint8_t*>(bytes) + size);
    GlobalUnlock(memory);
    return png;
}

} // namespace platform::hosts
