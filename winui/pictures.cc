/*
 * Loads an image from the program's resources as a bitmap sized for a given DPI. The data passes
 * through a chain of imaging objects: a stream over the resource bytes, a decoder, its first
 * frame, a scaler and a conversion to 32-bit pixels, which are copied into a new bitmap. Com
 * releases the interfaces on every way out, so a failing step can simply return null.
 */
#include "winui/pictures.h"

#include <wincodec.h>

namespace varniskii {

namespace {

// Releases a COM pointer when it goes out of scope.
template <typename T>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (p_) p_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  // For calls that fill in the pointer. Use it only while the object is empty, since a pointer
  // already held would be overwritten without a release.
  T** out() { return &p_; }

 private:
  T* p_ = nullptr;
};

}  // namespace

HBITMAP load_picture(int id, UINT dpi) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = SizeofResource(module, found);
  // Resource memory belongs to the module and is not freed here. The stream reads it in place.
  auto* bytes = static_cast<BYTE*>(LockResource(loaded));
  if (!bytes || size == 0) return nullptr;

  Com<IWICImagingFactory> factory;
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  Com<IWICBitmapScaler> scaler;
  Com<IWICBitmapSource> pixels;
  UINT width = 0, height = 0;
  // The chain stops at the first failure, so each step can rely on the objects made before it.
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                              CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(factory.out()))) ||
      FAILED(factory->CreateStream(stream.out())) ||
      FAILED(stream->InitializeFromMemory(bytes, size)) ||
      FAILED(factory->CreateDecoderFromStream(
          stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
          decoder.out())) ||
      FAILED(decoder->GetFrame(0, frame.out())) ||
      FAILED(frame->GetSize(&width, &height)) ||
      FAILED(factory->CreateBitmapScaler(scaler.out())))
    return nullptr;
  // At 144 dpi a picture of 200 x 100 becomes 300 x 150.
  const UINT scaled_width = MulDiv(static_cast<int>(width), dpi, 96);
  const UINT scaled_height = MulDiv(static_cast<int>(height), dpi, 96);
  if (FAILED(scaler->Initialize(frame.get(), scaled_width, scaled_height,
                                WICBitmapInterpolationModeFant)) ||
      FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGR,
                                    scaler.get(), pixels.out())))
    return nullptr;

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = static_cast<LONG>(scaled_width);
  info.bmiHeader.biHeight = -static_cast<LONG>(scaled_height);  // top down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap =
      CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  // With four bytes a pixel each row is a multiple of four bytes, as a DIB requires, so no padding
  // is needed: 300 pixels take 1200 bytes.
  const UINT stride = scaled_width * 4;
  if (FAILED(pixels->CopyPixels(nullptr, stride, stride * scaled_height,
                                static_cast<BYTE*>(bits)))) {
    // The bitmap is not held by a Com object, so this way out has to delete it.
    DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

SIZE bitmap_size(HBITMAP bitmap) {
  BITMAP info = {};
  if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info)) return {0, 0};
  return {info.bmWidth, info.bmHeight};
}

}  // namespace varniskii
