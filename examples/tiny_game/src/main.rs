fn main() {
    // `cargo run -- <scene>` hands the game only what follows its own "--"; a "--" of the game's
    // own command line (started without cargo) is passed over as well.
    let scene = std::env::args().skip(1).find(|a| a != "--");
    match scene {
        Some(path) => println!("tiny_game: starting in scene {}", path),
        None => println!("tiny_game: starting"),
    }
}
