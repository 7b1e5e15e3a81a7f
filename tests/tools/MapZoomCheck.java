// Reads a .map file with the mapsforge reader and prints, for each zoom level
// asked, what a map application would get there: the number of path ways and
// of named locality points over all tiles of the map's area.
//
//   java -cp <reader, map and core jars> MapZoomCheck.java FILE.map ZMIN ZMAX
//
// One line per zoom: "zoom=Z ways=W labels=L points=P names=a|b|c" (ways are
// counted per tile, so a way over two tiles counts twice; P is the number of
// positions of those ways; names are distinct).
import java.io.File;
import java.util.TreeSet;
import org.mapsforge.core.model.BoundingBox;
import org.mapsforge.core.model.Tag;
import org.mapsforge.core.model.Tile;
import org.mapsforge.core.util.MercatorProjection;
import org.mapsforge.map.datastore.MapReadResult;
import org.mapsforge.map.datastore.PointOfInterest;
import org.mapsforge.map.datastore.Way;
import org.mapsforge.map.reader.MapFile;

public class MapZoomCheck {
    static boolean has(java.util.List<Tag> tags, String key, String value) {
        for (Tag t : tags) if (t.key.equals(key) && t.value.equals(value)) return true;
        return false;
    }

    static String name(java.util.List<Tag> tags) {
        for (Tag t : tags) if (t.key.equals("name")) return t.value;
        return "";
    }

    public static void main(String[] args) {
        MapFile map = new MapFile(new File(args[0]));
        int zmin = Integer.parseInt(args[1]), zmax = Integer.parseInt(args[2]);
        BoundingBox box = map.boundingBox();
        for (int z = zmin; z <= zmax; ++z) {
            byte zoom = (byte) z;
            int x0 = MercatorProjection.longitudeToTileX(box.minLongitude, zoom);
            int x1 = MercatorProjection.longitudeToTileX(box.maxLongitude, zoom);
            int y0 = MercatorProjection.latitudeToTileY(box.maxLatitude, zoom);
            int y1 = MercatorProjection.latitudeToTileY(box.minLatitude, zoom);
            int ways = 0;
            long points = 0;
            TreeSet<String> names = new TreeSet<>();
            int labels = 0;
            for (int x = x0; x <= x1; ++x) {
                for (int y = y0; y <= y1; ++y) {
                    MapReadResult r = map.readMapData(new Tile(x, y, zoom, 256));
                    if (r == null) continue;
                    for (Way w : r.ways) {
                        if (!has(w.tags, "highway", "path")) continue;
                        ++ways;
                        for (var line : w.latLongs) points += line.length;
                    }
                    for (PointOfInterest p : r.pointOfInterests) {
                        if (!has(p.tags, "place", "locality")) continue;
                        ++labels;
                        names.add(name(p.tags));
                    }
                }
            }
            System.out.println("zoom=" + z + " ways=" + ways + " labels=" + names.size() + " points=" + points + " names="
                    + String.join("|", names));
        }
        map.close();
    }
}
