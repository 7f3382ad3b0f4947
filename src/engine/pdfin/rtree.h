// The R-tree of boxes that the PDF import looks its page's lines and areas
// up in (Boost.Geometry, header-only).
#pragma once

#include <cstddef>
#include <utility>

// Boost.Geometry reaches a Boost header that Boost itself marks deprecated.
#define BOOST_ALLOW_DEPRECATED_HEADERS
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>

namespace velloran::engine::pdfin::rtree {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using Point = bg::model::point<double, 2, bg::cs::cartesian>;
using Box = bg::model::box<Point>;
// A box and the index of what it bounds.
using Indexed = std::pair<Box, std::size_t>;

}  // namespace velloran::engine::pdfin::rtree
