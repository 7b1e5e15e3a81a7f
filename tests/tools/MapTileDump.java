// Reads a .map file with the mapsforge reader, tile by tile over the map's
// box, and prints what a map application would get.
//
//   java -cp <reader, map and core jars> MapTileDump.java FILE.map check ZMIN ZMAX
//       reads every tile of every zoom ZMIN..ZMAX; prints "tiles=N pois=P ways=W"
//       (the reader's own warnings go to standard error)
//   java -cp ... MapTileDump.java FILE.map dump Z1,Z2,...
//       per tile "T z x y", then per point "P lat lon tags" and per way
//       "W tags" followed by "C lat lon" when it has a label position and one
//       "L lat lon lat lon ..." per line; tags are
//       "key=value" joined by "|", sorted, the name included
import java.io.BufferedWriter;
import java.io.File;
import java.io.OutputStreamWriter;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import org.mapsforge.core.model.BoundingBox;
import org.mapsforge.core.model.LatLong;
import org.mapsforge.core.model.Tag;
import org.mapsforge.core.model.Tile;
import org.mapsforge.core.util.MercatorProjection;
import org.mapsforge.map.datastore.MapReadResult;
import org.mapsforge.map.datastore.PointOfInterest;
import org.mapsforge.map.datastore.Way;
import org.mapsforge.map.reader.MapFile;

public class MapTileDump {
    static String tags(List<Tag> tags, int layer) {
        List<String> s = new ArrayList<>();
        for (Tag t : tags) s.add(t.key + "=" + t.value);
        Collections.sort(s);
        return "layer=" + layer + "|" + String.join("|", s);
    }

    public static void main(String[] args) throws Exception {
        MapFile map = new MapFile(new File(args[0]));
        BoundingBox box = map.boundingBox();
        BufferedWriter out = new BufferedWriter(new OutputStreamWriter(System.out, StandardCharsets.UTF_8));
        List<Integer> zooms = new ArrayList<>();
        boolean dump = args[1].equals("dump");
        if (dump) {
            for (String z : args[2].split(",")) zooms.add(Integer.parseInt(z));
        } else {
            for (int z = Integer.parseInt(args[2]); z <= Integer.parseInt(args[3]); ++z) zooms.add(z);
        }
        long tiles = 0, pois = 0, ways = 0;
        for (int z : zooms) {
            byte zoom = (byte) z;
            int x0 = MercatorProjection.longitudeToTileX(box.minLongitude, zoom);
            int x1 = MercatorProjection.longitudeToTileX(box.maxLongitude, zoom);
            int y0 = MercatorProjection.latitudeToTileY(box.maxLatitude, zoom);
            int y1 = MercatorProjection.latitudeToTileY(box.minLatitude, zoom);
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    MapReadResult r = map.readMapData(new Tile(x, y, zoom, 256));
                    ++tiles;
                    if (r == null) {
                        if (dump) out.write("T " + z + " " + x + " " + y + " null\n");
                        continue;
                    }
                    pois += r.pointOfInterests.size();
                    ways += r.ways.size();
                    if (!dump) continue;
                    out.write("T " + z + " " + x + " " + y + "\n");
                    for (PointOfInterest p : r.pointOfInterests)
                        out.write("P " + p.position.latitude + " " + p.position.longitude + " "
                                + tags(p.tags, p.layer) + "\n");
                    for (Way w : r.ways) {
                        out.write("W " + tags(w.tags, w.layer) + "\n");
                        if (w.labelPosition != null)
                            out.write("C " + w.labelPosition.latitude + " " + w.labelPosition.longitude + "\n");
                        for (LatLong[] line : w.latLongs) {
                            StringBuilder b = new StringBuilder("L");
                            for (LatLong ll : line) b.append(' ').append(ll.latitude).append(' ').append(ll.longitude);
                            out.write(b.append('\n').toString());
                        }
                    }
                }
            }
        }
        if (!dump) out.write("tiles=" + tiles + " pois=" + pois + " ways=" + ways + "\n");
        out.flush();
        map.close();
    }
}
