// What a recording's file name and canvas size make of it; no FFmpeg here, so that a build
// without the encoder (tests/cross) has the same answers.

#include "media/media_encoder.h"

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size()) {
        return false;
    }
    text.remove_prefix(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a')
                                                        : text[i];
        if (c != suffix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<MediaFormat> MediaFormatOf(std::string_view path)
{
    if (EndsWithNoCase(path, ".gif")) {
        return MediaFormat::Gif;
    }
    if (EndsWithNoCase(path, ".mp4")) {
        return MediaFormat::Mp4;
    }
    if (EndsWithNoCase(path, ".webm")) {
        return MediaFormat::WebM;
    }
    return std::nullopt;
}

MediaSize EncodedSize(MediaFormat format, int width, int height)
{
    if (format == MediaFormat::Gif) {
        return {width, height};
    }
    return {width + (width & 1), height + (height & 1)};
}
