//! toolgate's macro names, each giving back its item as it came: what the
//! compiler costs for a proc-macro attribute that does nothing, the floor that
//! toolgate's benchmarks measure it against.

extern crate proc_macro;

use proc_macro::TokenStream;

/// The release that the build script read, so that its work is not for nothing.
pub(crate) const RELEASE: &str = env!("IDENTITY_RUSTC_RELEASE");

macro_rules! identity {
    ($($name:ident)*) => {$(
        #[proc_macro_attribute]
        pub fn $name(_args: TokenStream, item: TokenStream) -> TokenStream {
            item
        }
    )*};
}

identity!(stable beta nightly since before not any all attr);

/// `true`, whatever the selector.
#[proc_macro]
pub fn cfg(_input: TokenStream) -> TokenStream {
    let _ = RELEASE;
    "true".parse().unwrap()
}
