// A GIF recording's encoder, off the page's thread: the page posts each kept frame (its RGBA
// bytes and the hundredths of a second since the first), and the worker writes a frame once the
// next one says how long it shows. Answers: 'hello' to 'hello' once loaded, { type: 'done',
// bytes } for each frame taken, { type: 'part', bytes } for each kPartBytes or more of the file
// written, and { type: 'file', bytes, lossy } (the rest of the file) or
// { type: 'failed', message } for 'finish'. The file is the parts and the rest in order: the
// worker hands its bytes on as it goes, so its memory stays the same however long the recording.
import { GIFEncoder, quantize, applyPalette } from './gifenc.esm.js';

const kPartBytes = 1 << 20;

const gif = GIFEncoder();
let pending = null;
let lossy = false;

// The frame's colours as a palette (a power of two, at least 2 entries) and one index a pixel;
// null when it has more than 256 colours. Exact: the GIF holds the frame's pixels.
function indexFrame(rgba, count) {
  const words = new Uint32Array(rgba.buffer, rgba.byteOffset, count);
  const index = new Uint8Array(count);
  const colours = new Map();
  const palette = [];
  let last = -1;
  let lastIndex = 0;
  for (let i = 0; i < count; ++i) {
    const word = words[i];
    if (word !== last) {
      let k = colours.get(word);
      if (k === undefined) {
        if (palette.length === 256) {
          return null;
        }
        k = palette.length;
        colours.set(word, k);
        palette.push([word & 255, (word >>> 8) & 255, (word >>> 16) & 255]);
      }
      last = word;
      lastIndex = k;
    }
    index[i] = lastIndex;
  }
  while (palette.length < 2 || (palette.length & (palette.length - 1)) !== 0) {
    palette.push([0, 0, 0]);
  }
  return { index, palette };
}

// Writes the pending frame, shown until `untilCs` and for two hundredths at least: the frames
// come 20 ms apart or more, and a stop right after the last one must not give it a delay of one
// hundredth, which many players show as ten.
function writePending(untilCs) {
  if (pending) {
    const delayCs = Math.max(2, untilCs - pending.cs);
    gif.writeFrame(pending.index, pending.width, pending.height,
                   { palette: pending.palette, delay: delayCs * 10, repeat: 0 });
    pending = null;
  }
}

// The bytes written since the last part, and the encoder's buffer emptied for the next ones
// (the stream's own reset: the encoder's would write the file's header again).
function takeWritten() {
  const bytes = gif.bytes();
  gif.stream.reset();
  return bytes;
}

self.onmessage = ({ data }) => {
  if (data.type === 'hello') {
    self.postMessage({ type: 'hello' });
  } else if (data.type === 'frame') {
    const { rgba, width, height, cs } = data;
    let indexed = indexFrame(rgba, width * height);
    if (!indexed) {
      // More colours than a GIF frame holds: the nearest of 256.
      lossy = true;
      const palette = quantize(rgba, 256);
      indexed = { index: applyPalette(rgba, palette), palette };
    }
    writePending(cs);
    pending = { ...indexed, width, height, cs };
    if (gif.bytesView().length >= kPartBytes) {
      const bytes = takeWritten();
      self.postMessage({ type: 'part', bytes }, [bytes.buffer]);
    }
    self.postMessage({ type: 'done', bytes: rgba.length });
  } else if (data.type === 'finish') {
    if (!pending) {
      self.postMessage({ type: 'failed', message: 'no frame was painted while it recorded' });
      return;
    }
    writePending(data.cs);
    gif.finish();
    const bytes = takeWritten();
    self.postMessage({ type: 'file', bytes, lossy }, [bytes.buffer]);
  }
};
