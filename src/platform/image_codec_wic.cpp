// Image codec on Windows: the Windows Imaging Component decodes PNG, JPEG
// and BMP pictures in memory and encodes PNG (see formats/image_codec.h).
//
// Both operations make sure COM is started on the calling thread (the
// multithreaded apartment when the thread has none yet) and balance what
// they started, so the prop library workers and the tests can call them as
// well as the GUI thread, which runs in its own single-threaded apartment.
#include "formats/image_codec.h"
#include "formats/picture_checks.h"

#include <windows.h>
#include <wincodec.h>

#include <cstring>

namespace {

// Starts COM for the duration of one call; keeps the thread's apartment
// when it already has one.
struct ComScope {
    bool started = false;
    ComScope() { started = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
    ~ComScope() {
        if (started) CoUninitialize();
    }
};

template <typename T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

bool make_factory(Com<IWICImagingFactory>& factory) {
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(factory.out()))))
        return true;
    // Systems before Windows 8 have only the first factory.
    return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory1, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out())));
}

}  // namespace

bool decode_image(const uint8_t* bytes, size_t size, Image& out) {
    out = Image{};
    if (!bytes || size == 0 || size > 0xFFFFFFFFu) return false;
    if (!picture_structure_is_sound(bytes, size)) return false;
    ComScope com;
    Com<IWICImagingFactory> factory;
    if (!make_factory(factory)) return false;
    Com<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.out()))) return false;
    if (FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes), DWORD(size)))) return false;
    Com<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnLoad, decoder.out())))
        return false;
    // PNG, JPEG and BMP, as on every platform: a picture the program reads
    // must not depend on which extra codecs a system has installed.
    GUID container{};
    if (FAILED(decoder->GetContainerFormat(&container))) return false;
    if (!IsEqualGUID(container, GUID_ContainerFormatPng) && !IsEqualGUID(container, GUID_ContainerFormatJpeg) &&
        !IsEqualGUID(container, GUID_ContainerFormatBmp))
        return false;
    Com<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, frame.out()))) return false;
    Com<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.out()))) return false;
    if (FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return false;
    UINT width = 0, height = 0;
    if (FAILED(converter->GetSize(&width, &height))) return false;
    if (width == 0 || height == 0 || width > UINT(kMaxPictureSide) || height > UINT(kMaxPictureSide)) return false;
    Image picture;
    picture.resize(int(width), int(height));
    const UINT stride = width * 4;
    if (FAILED(converter->CopyPixels(nullptr, stride, UINT(picture.pixels.size()), picture.pixels.data())))
        return false;
    out = std::move(picture);
    return true;
}

std::vector<uint8_t> encode_png(const Image& image) {
    std::vector<uint8_t> result;
    if (image.width <= 0 || image.height <= 0) return result;
    if (image.pixels.size() < size_t(image.width) * size_t(image.height) * 4) return result;
    ComScope com;
    Com<IWICImagingFactory> factory;
    if (!make_factory(factory)) return result;
    Com<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()))) return result;
    Com<IWICBitmapEncoder> encoder;
    if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out()))) return result;
    if (FAILED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache))) return result;
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    if (FAILED(encoder->CreateNewFrame(frame.out(), options.out()))) return result;
    if (FAILED(frame->Initialize(options.p))) return result;
    if (FAILED(frame->SetSize(UINT(image.width), UINT(image.height)))) return result;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppRGBA;
    if (FAILED(frame->SetPixelFormat(&format))) return result;
    const UINT stride = UINT(image.width) * 4;
    std::vector<uint8_t> pixels(image.pixels.begin(), image.pixels.begin() + size_t(stride) * size_t(image.height));
    if (!IsEqualGUID(format, GUID_WICPixelFormat32bppRGBA)) {
        // The encoder asked for another layout: it is taken to want B, G, R, A.
        for (size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    }
    if (FAILED(frame->WritePixels(UINT(image.height), stride, UINT(pixels.size()), pixels.data()))) return result;
    if (FAILED(frame->Commit()) || FAILED(encoder->Commit())) return result;
    HGLOBAL memory = nullptr;
    if (FAILED(GetHGlobalFromStream(stream.p, &memory))) return result;
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return result;
    const void* data = GlobalLock(memory);
    if (!data) return result;
    result.resize(size_t(stat.cbSize.QuadPart));
    std::memcpy(result.data(), data, result.size());
    GlobalUnlock(memory);
    return result;
}
