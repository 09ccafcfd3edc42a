#pragma once
// a header
#define COLOUR 0xff8800
constexpr int speed = 3;
