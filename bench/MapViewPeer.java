// The peer of map_view_bench: Debian's mapsforge AWT renderer drawing the
// tiles of the same views (labels on the tiles, one thread, as its tile
// layer does per tile), timed inside the JVM after a first warm-up draw.
//   java -Djava.awt.headless=true -cp <map, awt, reader, core, themes jars>
//        MapViewPeer.java FILE.map THEME.xml RUNS W H LAT LON ZOOM...
import java.io.File;
import java.util.Arrays;
import org.mapsforge.core.graphics.GraphicFactory;
import org.mapsforge.core.model.Tile;
import org.mapsforge.core.util.MercatorProjection;
import org.mapsforge.map.awt.graphics.AwtGraphicFactory;
import org.mapsforge.map.layer.cache.InMemoryTileCache;
import org.mapsforge.map.layer.labels.TileBasedLabelStore;
import org.mapsforge.map.layer.renderer.DatabaseRenderer;
import org.mapsforge.map.layer.renderer.RendererJob;
import org.mapsforge.map.model.DisplayModel;
import org.mapsforge.map.reader.MapFile;
import org.mapsforge.map.rendertheme.ExternalRenderTheme;
import org.mapsforge.map.rendertheme.rule.RenderThemeFuture;

public class MapViewPeer {
    public static void main(String[] args) throws Exception {
        MapFile map = new MapFile(new File(args[0]));
        GraphicFactory gf = AwtGraphicFactory.INSTANCE;
        DisplayModel model = new DisplayModel();
        model.setFixedTileSize(256);
        RenderThemeFuture theme = new RenderThemeFuture(gf, new ExternalRenderTheme(new File(args[1])), model);
        theme.run();
        theme.get();
        int runs = Integer.parseInt(args[2]), w = Integer.parseInt(args[3]), h = Integer.parseInt(args[4]);
        double lat = Double.parseDouble(args[5]), lon = Double.parseDouble(args[6]);
        for (int a = 7; a < args.length; ++a) {
            byte zoom = Byte.parseByte(args[a]);
            long size = 256L << zoom;
            double cx = MercatorProjection.longitudeToPixelX(lon, size), cy = MercatorProjection.latitudeToPixelY(lat, size);
            int x0 = (int) Math.floor((cx - w / 2.0) / 256), x1 = (int) Math.floor((cx + w / 2.0 - 1) / 256);
            int y0 = (int) Math.floor((cy - h / 2.0) / 256), y1 = (int) Math.floor((cy + h / 2.0 - 1) / 256);
            double[] times = new double[runs];
            for (int r = -1; r < runs; ++r) {
                DatabaseRenderer renderer = new DatabaseRenderer(map, gf, new InMemoryTileCache(64),
                        new TileBasedLabelStore(64), true, false, null);
                long t = System.nanoTime();
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x)
                        renderer.executeJob(new RendererJob(new Tile(x, y, zoom, 256), map, theme, model, 1.0f, false, false));
                if (r >= 0) times[r] = (System.nanoTime() - t) / 1e9;
            }
            Arrays.sort(times);
            double median = runs % 2 == 1 ? times[runs / 2] : (times[runs / 2 - 1] + times[runs / 2]) / 2;
            System.out.printf("peer zoom %2d: %.3f s (median of %d), %d tiles%n", zoom, median, runs,
                    (x1 - x0 + 1) * (y1 - y0 + 1));
        }
        map.close();
        System.exit(0);
    }
}
