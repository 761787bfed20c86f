// The recorder's encoder without FFmpeg: every recording fails to open, saying why.

#include "media/media_encoder.h"

#include <string>

struct MediaEncoder::Codec {};

MediaEncoder::MediaEncoder(MediaFormat, MediaTick, MediaTick, FileOutput&) {}

MediaEncoder::~MediaEncoder() = default;

bool MediaEncoder::Open(MediaSize, std::string& error)
{
    error = "this build records nothing";
    return false;
}

bool MediaEncoder::Encode(const uint32_t*, int64_t, std::string& error)
{
    error = "this build records nothing";
    return false;
}

bool MediaEncoder::Finish(int64_t, std::string& error)
{
    error = "this build records nothing";
    return false;
}
