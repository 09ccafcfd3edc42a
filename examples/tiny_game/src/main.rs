fn main() {
    let args: Vec<String> = std::env::args().collect();
    match args.iter().position(|a| a == "--") {
        Some(i) if i + 1 < args.len() => println!("tiny_game: starting in scene {}", args[i + 1]),
        _ => println!("tiny_game: starting"),
    }
}
