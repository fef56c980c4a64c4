//! The Encoding Standard's decoders (encoding_rs) behind a C interface of
//! our own: bytes in a named encoding to UTF-8.

use encoding_rs::{Encoding, REPLACEMENT};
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
/// encoding's name, "replacement" included) as TextDecoder does: a leading
/// byte-order mark of that encoding goes, malformed sequences read as
/// U+FFFD. Answers false, calling nothing, when the name names no encoding.
#[no_mangle]
pub unsafe extern "C" fn kro_text_decode(
    name: *const u8,
    name_length: usize,
    data: *const u8,
    length: usize,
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
    let (text, _) = encoding.decode_with_bom_removal(bytes(data, length));
    sink(context, text.as_ptr(), text.len());
    true
}
