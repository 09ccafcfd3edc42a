// The one error type of every section-format reader. Item readers wrap their own errors in it
// (boxed, so any error with a display text travels through the generic layers and can be taken
// out again by type), the list layer makes item line numbers absolute, and the import layer
// names the document that failed.
#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace section_format {

// An error object that has a display text; boxed errors are immutable and shareable between threads.
class ErrorObject {
public:
    virtual ~ErrorObject() = default;
    [[nodiscard]] virtual std::string message() const = 0;
};
using ErrorBox = std::shared_ptr<const ErrorObject>;

template <class E>
concept DisplayError = std::copy_constructible<E> && requires(const E& e) {
    { e.message() } -> std::convertible_to<std::string>;
};

template <DisplayError E> class BoxedError final : public ErrorObject {
public:
    explicit BoxedError(E error) : error_(std::move(error)) {}
    [[nodiscard]] const E& get() const { return error_; }
    [[nodiscard]] std::string message() const override { return error_.message(); }

private:
    E error_;
};

template <DisplayError E> [[nodiscard]] ErrorBox box_error(E error) {
    return std::make_shared<const BoxedError<E>>(std::move(error));
}

// The boxed error when it is of type E, else nullptr.
template <DisplayError E> [[nodiscard]] const E* unbox(const ErrorBox& box) {
    auto* boxed = dynamic_cast<const BoxedError<E>*>(box.get());
    return boxed ? &boxed->get() : nullptr;
}

// A plain message, for readers that have nothing richer to carry.
struct TextError {
    std::string text;
    [[nodiscard]] std::string message() const { return text; }
};

class ParseError {
public:
    // "subheader without an enclosing header"
    struct SubheaderWithoutHeader {};
    // "line outside any section: {}" with the trimmed line
    struct OutsideSection {
        std::string line;
    };
    // the wrapped error's own text
    struct InSection {
        ErrorBox error;
    };
    // "line {}: {}"
    struct AtLine {
        std::size_t line;
        ErrorBox error;
    };
    // "in import {}: {}"
    struct InImport {
        std::string path;
        std::shared_ptr<const ParseError> error;
    };
    using Kind = std::variant<SubheaderWithoutHeader, OutsideSection, InSection, AtLine, InImport>;

    ParseError(Kind kind) : kind_(std::move(kind)) {}

    [[nodiscard]] static ParseError subheader_without_header() { return Kind{SubheaderWithoutHeader{}}; }
    [[nodiscard]] static ParseError outside_section(std::string line) {
        return Kind{OutsideSection{std::move(line)}};
    }
    template <DisplayError E> [[nodiscard]] static ParseError in_section(E error) {
        return Kind{InSection{box_error(std::move(error))}};
    }
    template <DisplayError E> [[nodiscard]] static ParseError at_line(std::size_t line, E error) {
        return Kind{AtLine{line, box_error(std::move(error))}};
    }
    [[nodiscard]] static ParseError in_import(std::string path, ParseError error) {
        return Kind{InImport{std::move(path), std::make_shared<const ParseError>(std::move(error))}};
    }

    [[nodiscard]] const Kind& kind() const { return kind_; }
    // The variant's payload when the error is of that variant, else nullptr.
    template <class V> [[nodiscard]] const V* as() const { return std::get_if<V>(&kind_); }

    [[nodiscard]] std::string message() const;

    // Makes an item-relative AtLine absolute: line k becomes k + offset - 1. Every other variant,
    // InImport included, is returned unchanged.
    [[nodiscard]] ParseError shifted(std::size_t offset) const&;
    [[nodiscard]] ParseError shifted(std::size_t offset) &&;

private:
    Kind kind_;
};

} // namespace section_format

template <> struct fmt::formatter<section_format::ParseError> : fmt::formatter<std::string_view> {
    template <class Ctx> auto format(const section_format::ParseError& e, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};
