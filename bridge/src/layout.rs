// The check that a record crossing a C ABI is laid out as its C declaration,
// shared by the macros' bridge (bridge/src/lib.rs, against src/core/bridge.h)
// and the tool (cli/src/main.rs, against cli/host/host.h, through the link
// cli/src/layout.rs), each of whose C sides asserts the same: a field changed
// on one side alone fails the build, not the call.
//
// rustc 1.63 has no `offset_of!` and no pointer subtraction in const context,
// so an offset is read from memory: the record is laid over `INDEXES`, whose
// every byte holds its own index, and the field's first byte says where it
// begins.

/// Fails the build unless `$record` has the given size and alignment, and
/// each field its offset.
macro_rules! assert_layout {
    ($record:ident, $size:expr, $align:expr, $($field:ident: $offset:expr),+) => {
        const _: () = assert!(
            std::mem::size_of::<$record>() == $size && std::mem::align_of::<$record>() == $align,
            concat!(
                "`", stringify!($record), "` differs in size or alignment from its C declaration"
            )
        );
        const _: () = {
            assert!(
                $size <= std::mem::size_of::<[u64; 8]>()
                    && $align <= std::mem::align_of::<[u64; 8]>()
            );
            let record = &$crate::layout::INDEXES as *const [u64; 8] as *const $record;
            $(
                // SAFETY: the field lies inside `INDEXES`, which is large and
                // aligned enough for `$record`; one byte of it is read.
                let at = unsafe { *(std::ptr::addr_of!((*record).$field) as *const u8) };
                assert!(
                    at as usize == $offset,
                    concat!(
                        "`", stringify!($record), "::", stringify!($field),
                        "` is not where its C declaration has it"
                    )
                );
            )+
        };
    };
}

// rustc 1.63 counts no use of an item in a `const _` block.
/// Bytes 0 to 63, in this order in memory whatever the byte order.
#[allow(dead_code)]
pub const INDEXES: [u64; 8] = [
    u64::from_ne_bytes([0, 1, 2, 3, 4, 5, 6, 7]),
    u64::from_ne_bytes([8, 9, 10, 11, 12, 13, 14, 15]),
    u64::from_ne_bytes([16, 17, 18, 19, 20, 21, 22, 23]),
    u64::from_ne_bytes([24, 25, 26, 27, 28, 29, 30, 31]),
    u64::from_ne_bytes([32, 33, 34, 35, 36, 37, 38, 39]),
    u64::from_ne_bytes([40, 41, 42, 43, 44, 45, 46, 47]),
    u64::from_ne_bytes([48, 49, 50, 51, 52, 53, 54, 55]),
    u64::from_ne_bytes([56, 57, 58, 59, 60, 61, 62, 63]),
];

/// The size of a pointer, in which the records' offsets are written.
#[allow(dead_code)]
pub const POINTER: usize = std::mem::size_of::<usize>();
