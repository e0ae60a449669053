components {
  id: "sprite"
  component: "/main/grown.spritec"
}
