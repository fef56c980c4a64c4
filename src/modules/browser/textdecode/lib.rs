//! The Encoding Standard's decoders (encoding_rs) behind a C interface of
//! our own: bytes in a named encoding to UTF-8, read as the web view of
//! this system (WebKitGTK) reads them where it differs from the standard.

use encoding_rs::{CoderResult, Encoding, EUC_JP, GB18030, GBK, ISO_8859_16, REPLACEMENT, UTF_8};
use std::borrow::Cow;
use std::os::raw::c_void;
use std::slice;

/// Receives the decoded text; it lives only during the call.
pub type KroTextSink = extern "C" fn(context: *mut c_void, text: *const u8, length: usize);

unsafe fn bytes<'a>(data: *const u8, length: usize) -> &'a [u8] {
    if data.is_null() || length == 0 {
        &[]
    } else {
        slice::from_raw_parts(data, length)
    }
}

/// Decodes the bytes in the encoding named by `name` (a label or an
/// encoding's name, "replacement" included) as the view's TextDecoder does:
/// a leading byte-order mark of that encoding goes, malformed sequences
/// read as U+FFFD. Without `last` the bytes are what has arrived of more.
/// Answers false, calling nothing, when the name names no encoding.
#[no_mangle]
pub unsafe extern "C" fn kro_text_decode(
    name: *const u8,
    name_length: usize,
    data: *const u8,
    length: usize,
    last: bool,
    sink: KroTextSink,
    context: *mut c_void,
) -> bool {
    let name = bytes(name, name_length);
    let encoding = if name.eq_ignore_ascii_case(b"replacement") {
        Some(REPLACEMENT)
    } else {
        Encoding::for_label(name)
    };
    let encoding = match encoding {
        Some(e) => e,
        None => return false,
    };
    // The view has no decoder of its own for it: it shows an empty document.
    if encoding == ISO_8859_16 {
        sink(context, "".as_ptr(), 0);
        return true;
    }
    let data = bytes(data, length);
    // Most pages: UTF-8 as it stands, handed over without a copy.
    if encoding == UTF_8 {
        let body = data.strip_prefix(b"\xEF\xBB\xBF").unwrap_or(data);
        if let Ok(text) = std::str::from_utf8(body) {
            sink(context, text.as_ptr(), text.len());
            return true;
        }
    }
    let data = if encoding == EUC_JP { as_the_view_reads_euc_jp(data) } else { Cow::Borrowed(data) };
    let text = Cow::Owned(decode(encoding, &data, last));
    let text = if encoding == GBK || encoding == GB18030 { gb18030_2022(text) } else { text };
    sink(context, text.as_ptr(), text.len());
    true
}

/// Without `last`, a sequence the bytes end inside is left out, as the view
/// holds it back until the rest arrives.
fn decode(encoding: &'static Encoding, mut data: &[u8], last: bool) -> String {
    let mut decoder = encoding.new_decoder_with_bom_removal();
    let mut text = String::new();
    loop {
        let room = decoder.max_utf8_buffer_length(data.len()).unwrap_or(data.len() + 64);
        text.reserve(room.min(data.len().saturating_mul(3)).max(16));
        let (result, read, _) = decoder.decode_to_string(data, &mut text, last);
        data = &data[read..];
        if let CoderResult::InputEmpty = result {
            return text;
        }
    }
}

fn in_range(b: u8, low: u8, high: u8) -> bool {
    (low..=high).contains(&b)
}

/// The view's EUC-JP decoder keeps the mark of a JIS X 0212 prefix (0x8F
/// and a lead byte) that was broken off until the next two-byte code, which
/// it then reads as JIS X 0212: such a code gets its prefix back here.
fn as_the_view_reads_euc_jp(data: &[u8]) -> Cow<[u8]> {
    let mut prefixes: Vec<usize> = Vec::new(); // where a 0x8F goes in
    let (mut lead, mut lead_at) = (0u8, 0usize);
    let (mut marked, mut prefixed) = (false, false);
    for (i, &b) in data.iter().enumerate() {
        if lead == 0x8e && in_range(b, 0xa1, 0xdf) {
            lead = 0;
            continue;
        }
        if lead == 0x8f && in_range(b, 0xa1, 0xfe) {
            marked = true;
            prefixed = true;
            lead = b;
            lead_at = i;
            continue;
        }
        if lead != 0 {
            let pair = in_range(lead, 0xa1, 0xfe) && in_range(b, 0xa1, 0xfe);
            lead = 0;
            if pair {
                if marked && !prefixed {
                    prefixes.push(lead_at);
                }
                marked = false;
            }
            prefixed = false;
            // An ASCII byte after a broken code is read afresh.
            if pair || b >= 0x80 {
                continue;
            }
        }
        if b == 0x8e || b == 0x8f || in_range(b, 0xa1, 0xfe) {
            lead = b;
            lead_at = i;
        }
    }
    if prefixes.is_empty() {
        return Cow::Borrowed(data);
    }
    let mut out = Vec::with_capacity(data.len() + prefixes.len());
    let mut from = 0;
    for at in prefixes {
        out.extend_from_slice(&data[from..at]);
        out.push(0x8f);
        from = at;
    }
    out.extend_from_slice(&data[from..]);
    Cow::Owned(out)
}

/// The view reads GBK and gb18030 by GB18030-2022, which gave 18 two-byte
/// codes the characters they had stood in for in the Private Use Area.
fn gb18030_2022(text: Cow<str>) -> Cow<str> {
    const MOVED: [(char, char); 18] = [
        ('\u{e78d}', '\u{fe10}'), ('\u{e78e}', '\u{fe12}'), ('\u{e78f}', '\u{fe11}'),
        ('\u{e790}', '\u{fe13}'), ('\u{e791}', '\u{fe14}'), ('\u{e792}', '\u{fe15}'),
        ('\u{e793}', '\u{fe16}'), ('\u{e794}', '\u{fe17}'), ('\u{e795}', '\u{fe18}'),
        ('\u{e796}', '\u{fe19}'), ('\u{e81e}', '\u{9fb4}'), ('\u{e826}', '\u{9fb5}'),
        ('\u{e82b}', '\u{9fb6}'), ('\u{e82c}', '\u{9fb7}'), ('\u{e832}', '\u{9fb8}'),
        ('\u{e843}', '\u{9fb9}'), ('\u{e854}', '\u{9fba}'), ('\u{e864}', '\u{9fbb}'),
    ];
    let moved = |c: char| MOVED.iter().find(|m| m.0 == c).map(|m| m.1);
    if !text.chars().any(|c| moved(c).is_some()) {
        return text;
    }
    Cow::Owned(text.chars().map(|c| moved(c).unwrap_or(c)).collect())
}
