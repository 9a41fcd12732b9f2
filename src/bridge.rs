//! Carries one macro call's token streams to the C++ library and its output
//! back. Everything the C++ side holds is a handle into a table that lives on
//! this side for the length of the call; the real `proc_macro` values never
//! cross, so what comes back unread is the very value that rustc gave.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::fmt::Write;
use std::os::raw::{c_char, c_void};
use std::panic::{catch_unwind, AssertUnwindSafe};

/// The macros in the order of the C++ registration table.
#[derive(Clone, Copy)]
pub enum Macro {
    Stable = 0,
    Beta = 1,
    Nightly = 2,
    Since = 3,
    Before = 4,
    Not = 5,
    Any = 6,
    All = 7,
    Attr = 8,
    Cfg = 9,
}

#[repr(C)]
#[derive(Clone, Copy)]
struct RawTree {
    id: u32,
    stream: u32,
    ch: u32,
    text: u32,
    len: u32,
    kind: u8,
    delimiter: u8,
    spacing: u8,
    reserved: u8,
}

#[repr(C)]
struct Host {
    ctx: *mut c_void,
    expand: extern "C" fn(*mut c_void, u32, *mut *const RawTree, *mut usize, *mut *const c_char) -> i32,
    is_empty: extern "C" fn(*mut c_void, u32, *mut u8) -> i32,
    emit: extern "C" fn(*mut c_void, *const u32, usize, *const c_char, usize) -> i32,
    fail: extern "C" fn(*mut c_void, *const c_char, usize),
}

extern "C" {
    fn toolgate_expand(host: *const Host, r#macro: u32, args: u32, item: u32) -> i32;
}

#[cfg(test)]
extern "C" {
    fn toolgate_macro_count() -> usize;
    fn toolgate_macro(index: usize, kind: *mut u8, name: *mut *const c_char) -> i32;
}

const GROUP: u8 = 0;
const IDENT: u8 = 1;
const PUNCT: u8 = 2;
const LITERAL: u8 = 3;

const OP_STREAM: u32 = 0;
const OP_TREE: u32 = 1;
const OP_RESPAN: u32 = 2;
const OP_IDENT: u32 = 3;
const OP_PUNCT: u32 = 4;
const OP_STRING: u32 = 5;
const OP_OPEN: u32 = 6;
const OP_CLOSE: u32 = 7;

/// A stream handle with this bit set names the contents of a fetched group.
const GROUP_CONTENTS: u32 = 1 << 31;

/// A stream that rustc handed over: whole until the C++ side first reads it,
/// then the run of `trees` that it became, so that rustc is asked once.
enum Root {
    Whole(TokenStream),
    Fetched(std::ops::Range<usize>),
}

/// The state of one call: nothing here outlives it.
struct Call {
    streams: Vec<Root>,
    trees: Vec<TokenTree>,
    raw: Vec<RawTree>,
    text: String,
    output: Option<TokenStream>,
    failure: Option<String>,
}

impl Call {
    fn stream(&self, handle: u32) -> Option<TokenStream> {
        if handle & GROUP_CONTENTS != 0 {
            return match self.trees.get((handle & !GROUP_CONTENTS) as usize) {
                Some(TokenTree::Group(group)) => Some(group.stream()),
                _ => None,
            };
        }
        match self.streams.get(handle as usize)? {
            Root::Whole(stream) => Some(stream.clone()),
            Root::Fetched(range) => Some(self.trees.get(range.clone())?.iter().cloned().collect()),
        }
    }

    fn is_empty(&self, handle: u32) -> Option<bool> {
        if handle & GROUP_CONTENTS != 0 {
            return self.stream(handle).map(|s| s.is_empty());
        }
        match self.streams.get(handle as usize)? {
            Root::Whole(stream) => Some(stream.is_empty()),
            Root::Fetched(range) => Some(range.is_empty()),
        }
    }

    fn span(&self, id: u32) -> Option<Span> {
        if id == 0 {
            return Some(Span::call_site());
        }
        self.trees.get(id as usize - 1).map(|tree| tree.span())
    }

    /// One level of `handle`, into `raw` and `text`.
    fn expand(&mut self, handle: u32) -> Option<()> {
        self.raw.clear();
        self.text.clear();
        let fresh = if handle & GROUP_CONTENTS != 0 {
            self.stream(handle)?
        } else {
            let root = self.streams.get_mut(handle as usize)?;
            let at = self.trees.len();
            match std::mem::replace(root, Root::Fetched(at..at)) {
                Root::Whole(stream) => stream,
                Root::Fetched(range) => {
                    // Read before: the same trees again, under the same ids.
                    *root = Root::Fetched(range.clone());
                    for index in range {
                        self.describe(index)?;
                    }
                    return Some(());
                }
            }
        };
        let first = self.trees.len();
        for tree in fresh {
            if self.trees.len() >= (GROUP_CONTENTS - 1) as usize {
                return None;
            }
            self.trees.push(tree);
            self.describe(self.trees.len() - 1)?;
        }
        if handle & GROUP_CONTENTS == 0 {
            self.streams[handle as usize] = Root::Fetched(first..self.trees.len());
        }
        Some(())
    }

    /// Appends the description of `trees[index]` to `raw` and `text`.
    fn describe(&mut self, index: usize) -> Option<()> {
        let mut raw = RawTree {
            id: index as u32 + 1,
            stream: 0,
            ch: 0,
            text: 0,
            len: 0,
            kind: 0,
            delimiter: 0,
            spacing: 0,
            reserved: 0,
        };
        let start = self.text.len();
        match self.trees.get(index)? {
            TokenTree::Group(group) => {
                raw.kind = GROUP;
                raw.stream = GROUP_CONTENTS | index as u32;
                raw.delimiter = match group.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                };
            }
            TokenTree::Ident(ident) => {
                raw.kind = IDENT;
                write!(self.text, "{}", ident).ok()?;
            }
            TokenTree::Punct(punct) => {
                raw.kind = PUNCT;
                raw.ch = punct.as_char() as u32;
                raw.spacing = match punct.spacing() {
                    Spacing::Joint => 0,
                    Spacing::Alone => 1,
                };
            }
            TokenTree::Literal(literal) => {
                raw.kind = LITERAL;
                write!(self.text, "{}", literal).ok()?;
            }
        }
        raw.text = start as u32;
        raw.len = (self.text.len() - start) as u32;
        self.raw.push(raw);
        Some(())
    }

    fn emit(&mut self, ops: &[u32], text: &str) -> Option<TokenStream> {
        // What comes back as received is handed back as the same stream; as
        // its only use, it can be moved out rather than copied.
        if let [OP_STREAM, handle] = *ops {
            if let Some(Root::Whole(stream)) = self.streams.get_mut(handle as usize) {
                return Some(std::mem::replace(stream, TokenStream::new()));
            }
            return self.stream(handle);
        }
        let mut frames = vec![Frame::new(Delimiter::None, 0)];
        let mut at = 0;
        let word = |at: &mut usize| -> Option<u32> {
            let w = *ops.get(*at)?;
            *at += 1;
            Some(w)
        };
        let slice = |begin: u32, len: u32| text.get(begin as usize..begin as usize + len as usize);
        while at < ops.len() {
            let op = word(&mut at)?;
            let frame = frames.last_mut()?;
            match op {
                OP_STREAM => {
                    let stream = self.stream(word(&mut at)?)?;
                    frame.flush();
                    frame.out.extend(std::iter::once(stream));
                }
                OP_TREE => {
                    let id = word(&mut at)?;
                    frame.pending.push(self.trees.get((id as usize).checked_sub(1)?)?.clone());
                }
                OP_RESPAN => {
                    let id = word(&mut at)?;
                    let span = self.span(word(&mut at)?)?;
                    let mut tree = self.trees.get((id as usize).checked_sub(1)?)?.clone();
                    tree.set_span(span);
                    frame.pending.push(tree);
                }
                OP_IDENT => {
                    let span = self.span(word(&mut at)?)?;
                    let name = slice(word(&mut at)?, word(&mut at)?)?;
                    let ident = match name.strip_prefix("r#") {
                        Some(raw) => Ident::new_raw(raw, span),
                        None => Ident::new(name, span),
                    };
                    frame.pending.push(TokenTree::Ident(ident));
                }
                OP_PUNCT => {
                    let span = self.span(word(&mut at)?)?;
                    let ch = std::char::from_u32(word(&mut at)?)?;
                    let spacing = if word(&mut at)? == 0 { Spacing::Joint } else { Spacing::Alone };
                    let mut punct = Punct::new(ch, spacing);
                    punct.set_span(span);
                    frame.pending.push(TokenTree::Punct(punct));
                }
                OP_STRING => {
                    let span = self.span(word(&mut at)?)?;
                    let mut literal = Literal::string(slice(word(&mut at)?, word(&mut at)?)?);
                    literal.set_span(span);
                    frame.pending.push(TokenTree::Literal(literal));
                }
                OP_OPEN => {
                    let delimiter = match word(&mut at)? {
                        0 => Delimiter::Parenthesis,
                        1 => Delimiter::Brace,
                        2 => Delimiter::Bracket,
                        _ => Delimiter::None,
                    };
                    let span = word(&mut at)?;
                    frames.push(Frame::new(delimiter, span));
                }
                OP_CLOSE => {
                    if frames.len() < 2 {
                        return None;
                    }
                    let mut inner = frames.pop()?;
                    inner.flush();
                    let mut group = Group::new(inner.delimiter, inner.out);
                    group.set_span(self.span(inner.span)?);
                    frames.last_mut()?.pending.push(TokenTree::Group(group));
                }
                _ => return None,
            }
        }
        if frames.len() != 1 {
            return None;
        }
        let mut top = frames.pop()?;
        top.flush();
        Some(top.out)
    }
}

/// A group being built: trees gather in `pending` and join `out` in one go.
struct Frame {
    delimiter: Delimiter,
    span: u32,
    out: TokenStream,
    pending: Vec<TokenTree>,
}

impl Frame {
    fn new(delimiter: Delimiter, span: u32) -> Frame {
        Frame { delimiter, span, out: TokenStream::new(), pending: Vec::new() }
    }

    fn flush(&mut self) {
        if !self.pending.is_empty() {
            self.out.extend(self.pending.drain(..));
        }
    }
}

fn call_of<'a>(ctx: *mut c_void) -> &'a mut Call {
    // The C++ side only ever passes back the pointer it was given for this call.
    unsafe { &mut *(ctx as *mut Call) }
}

extern "C" fn host_expand(
    ctx: *mut c_void,
    stream: u32,
    trees: *mut *const RawTree,
    count: *mut usize,
    text: *mut *const c_char,
) -> i32 {
    let call = call_of(ctx);
    match catch_unwind(AssertUnwindSafe(|| call.expand(stream))) {
        Ok(Some(())) => {
            unsafe {
                *trees = call.raw.as_ptr();
                *count = call.raw.len();
                *text = call.text.as_ptr() as *const c_char;
            }
            0
        }
        _ => 1,
    }
}

extern "C" fn host_is_empty(ctx: *mut c_void, stream: u32, empty: *mut u8) -> i32 {
    let call = call_of(ctx);
    match catch_unwind(AssertUnwindSafe(|| call.is_empty(stream))) {
        Ok(Some(is_empty)) => {
            unsafe { *empty = is_empty as u8 };
            0
        }
        _ => 1,
    }
}

extern "C" fn host_emit(
    ctx: *mut c_void,
    ops: *const u32,
    count: usize,
    text: *const c_char,
    len: usize,
) -> i32 {
    let call = call_of(ctx);
    let built = catch_unwind(AssertUnwindSafe(|| {
        let ops = if count == 0 { &[][..] } else { unsafe { std::slice::from_raw_parts(ops, count) } };
        let text = if len == 0 { &[][..] } else { unsafe { std::slice::from_raw_parts(text as *const u8, len) } };
        call.emit(ops, std::str::from_utf8(text).ok()?)
    }));
    match built {
        Ok(Some(stream)) => {
            call.output = Some(stream);
            0
        }
        _ => 1,
    }
}

extern "C" fn host_fail(ctx: *mut c_void, msg: *const c_char, len: usize) {
    let call = call_of(ctx);
    let bytes = if len == 0 { &[][..] } else { unsafe { std::slice::from_raw_parts(msg as *const u8, len) } };
    call.failure = Some(String::from_utf8_lossy(bytes).into_owned());
}

fn run(which: Macro, args: TokenStream, item: TokenStream) -> TokenStream {
    let mut call = Call {
        streams: vec![Root::Whole(args), Root::Whole(item)],
        trees: Vec::new(),
        raw: Vec::new(),
        text: String::new(),
        output: None,
        failure: None,
    };
    let host = Host {
        ctx: &mut call as *mut Call as *mut c_void,
        expand: host_expand,
        is_empty: host_is_empty,
        emit: host_emit,
        fail: host_fail,
    };
    let status = unsafe { toolgate_expand(&host, which as u32, 0, 1) };
    match call.output.take() {
        Some(output) if status == 0 => output,
        _ => internal_error(call.failure.as_deref().unwrap_or("no output")),
    }
}

/// An attribute macro's call.
pub fn attribute(which: Macro, args: TokenStream, item: TokenStream) -> TokenStream {
    run(which, args, item)
}

/// A function-like macro's call.
pub fn function(which: Macro, input: TokenStream) -> TokenStream {
    run(which, input, TokenStream::new())
}

/// A failure of the library itself, reported where the macro was called
/// rather than as a panic inside rustc.
fn internal_error(why: &str) -> TokenStream {
    let msg = format!("internal error in toolgate: {}", why);
    let mut bang = Punct::new('!', Spacing::Alone);
    bang.set_span(Span::call_site());
    let body = TokenTree::Literal(Literal::string(&msg));
    vec![
        TokenTree::Ident(Ident::new("compile_error", Span::call_site())),
        TokenTree::Punct(bang),
        TokenTree::Group(Group::new(Delimiter::Brace, body.into())),
    ]
    .into_iter()
    .collect()
}

/// The registration table of the C++ library, for checking it against ours.
#[cfg(test)]
pub fn registrations() -> Vec<(u8, String)> {
    let mut table = Vec::new();
    for index in 0..unsafe { toolgate_macro_count() } {
        let mut kind = 0u8;
        let mut name: *const c_char = std::ptr::null();
        if unsafe { toolgate_macro(index, &mut kind, &mut name) } == 0 && !name.is_null() {
            let name = unsafe { std::ffi::CStr::from_ptr(name) };
            table.push((kind, name.to_string_lossy().into_owned()));
        }
    }
    table
}
