#pragma once

#include <cstddef>
#include <cstdint>

// Inner loops of the segmentation runner. Tensors are NHWC
// with N = 1, float32, rows of pixels whose channels are contiguous. Built with -O3
// and an x86-64-v3 variant chosen at run time.
namespace CamSegmentationKernels {

struct ConvGeometry {
    int inH = 0, inW = 0, inC = 0;
    int outH = 0, outW = 0, outC = 0;
    int kernelH = 1, kernelW = 1;
    int strideH = 1, strideW = 1;
    int padTop = 0, padLeft = 0;
};

// Full convolution. weights: [kernelH][kernelW][inC][outC]; bias: [outC].
void conv2D(const float* in, const float* weights, const float* bias, float* out, const ConvGeometry& g);

// 1x1 convolution, stride 1, over `pixels` pixels. weights: [inC][outC].
void pointwiseConv(const float* in, std::size_t pixels, int inC, const float* weights, const float* bias,
                   int outC, float* out);

// Depthwise convolution with multiplier 1 (inC == outC). weights: [kernelH][kernelW][C].
void depthwiseConv(const float* in, const float* weights, const float* bias, float* out, const ConvGeometry& g);

// Transposed convolution: every input pixel spreads weights [kernelH][kernelW][inC][outC]
// over the output at (y * strideH + ky - padTop, x * strideW + kx - padLeft); bias added once.
void transposeConv(const float* in, const float* weights, const float* bias, float* out, const ConvGeometry& g);

void add(const float* a, const float* b, float* out, std::size_t count);
void multiply(const float* a, const float* b, float* out, std::size_t count);
// out[p][c] = a[p][c] * perChannel[c].
void multiplyPerChannel(const float* a, const float* perChannel, float* out, std::size_t pixels, int channels);
void relu(const float* in, float* out, std::size_t count);
void hardSwish(const float* in, float* out, std::size_t count);
void logistic(const float* in, float* out, std::size_t count);
// Mean over all pixels, per channel.
void meanOverPixels(const float* in, std::size_t pixels, int channels, float* out);

// Bilinear resize; halfPixelCenters samples at (o + 0.5) * in / out - 0.5, else at o * in / out.
void resizeBilinear(const float* in, int inH, int inW, int channels, float* out, int outH, int outW,
                    bool halfPixelCenters);

// Segmenter helpers on 8-bit pictures.

// BGRA (premultiplied, as QImage ARGB32_Premultiplied lies in memory) rows to an
// RGB float tensor in [0, 1].
void bgraToRGBFloat(const std::uint8_t* bgra, std::size_t strideBytes, int width, int height, float* rgb);

// Probabilities in [0, 1] to 8-bit coverage, rounded.
void probabilitiesToBytes(const float* in, std::uint8_t* out, std::size_t count);

} // namespace CamSegmentationKernels
